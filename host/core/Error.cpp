/*
 * Builds host::Error, keeping a host error code beside the user message.
 */
#include "host/core/Error.hpp"

namespace host {

Error::Error(int32_t codeIn, const std::string &message)
    : std::runtime_error(message), code(codeIn) {}

// Defined here so the class's type information lives in the host library.
Error::~Error() = default;

} // namespace host
