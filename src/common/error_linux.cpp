#include "common/error.hpp"

#include <cstring>

namespace kova {

std::string os_error_text(int errnum) {
    char buffer[256];
    // GNU strerror_r returns the message pointer (which may not be `buffer`).
    const char* message = strerror_r(errnum, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace kova
