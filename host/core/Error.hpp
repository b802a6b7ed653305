#pragma once

#include "host/core/Visibility.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace host {

/// What the host's C++ API throws: a host error code and the message the
/// user reads.
class VXB_API Error : public std::runtime_error {
  public:
    Error(int32_t codeIn, const std::string &message);
    ~Error() override;
    int32_t Code() const { return code; }

  private:
    int32_t code;
};

} // namespace host
