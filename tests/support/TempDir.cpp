/*
 * Makes a uniquely named folder under the system temporary directory, removes it with all its
 * contents on destruction, and builds or writes file paths inside it.
 */
#include "tests/support/TempDir.hpp"

#include "tests/support/TestFiles.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace rs2test {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "rs2test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    path = buffer.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string TempDir::File(const std::string &name) const {
    return path + "/" + name;
}

std::string TempDir::Write(const std::string &name,
                           const std::string &text) const {
    return WriteFile(File(name), text);
}

} // namespace rs2test
