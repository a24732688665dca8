#pragma once

// Why a file operation failed, as the user reads it: Chinese for the common causes, the
// system's own text for the rest.

#include <string>
#include <system_error>

namespace lumivane {

// From an errno value.
std::string file_error_reason(int err);
// From an error code of the file-system library (any category the library maps to errno).
std::string file_error_reason(const std::error_code& ec);

}  // namespace lumivane
