#pragma once

#include "tests/support/CommandRun.hpp"

#include <gtest/gtest.h>

#include <string>

namespace rs2test {

/// Runs rs2 with the arguments through the shell, after the shell commands
/// in `before` (limits, traps).
inline CommandResult Rs2(const std::string &arguments,
                         const std::string &before = "") {
    return RunShell(before + Quoted(RS2_TOOL) + " " + arguments);
}

/// Expects a failure told as rs2 tells every failure: one line that starts
/// with "rs2: " and holds text.
inline void ExpectOneLine(const CommandResult &result,
                          const std::string &text) {
    EXPECT_EQ(result.errors.rfind("rs2: ", 0), 0u) << result.errors;
    EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1)
        << result.errors;
    EXPECT_NE(result.errors.find(text), std::string::npos) << result.errors;
}

} // namespace rs2test
