#include "common/error.hpp"

#include <cerrno>
#include <cstring>

namespace kova {

std::string os_error_text(int errnum) {
    char buffer[256];
    // GNU strerror_r returns the message pointer (which may not be `buffer`).
    const char* message = strerror_r(errnum, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

ErrorKind os_error_kind(int errnum) {
    switch (errnum) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ErrorKind::full;
        case EACCES:
        case EPERM:
        case EROFS:
        case ELOOP: return ErrorKind::refused;
        case EIO: return ErrorKind::io;
        // What ext4 and XFS report for a file system whose structures fail their checks.
        case EUCLEAN:
        case EBADMSG: return ErrorKind::damaged;
        case EBUSY:
        case ETXTBSY:
        case EAGAIN:  // also EWOULDBLOCK
            return ErrorKind::busy;
        default: return ErrorKind::other;
    }
}

}  // namespace kova
