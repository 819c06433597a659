#include "common/error.hpp"

#include <windows.h>

#include "common/wide_text.hpp"

namespace kova {

// The system's message for a Win32 error code (FormatMessageW, converted to UTF-8) with
// the line break that ends every system message removed, then " (os error N)". The
// message keeps its own closing period. N is the code as a signed 32-bit number, so
// HRESULT-style codes read as negative numbers.
std::string os_error_text(int errnum) {
    wchar_t* message = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = FormatMessageW(flags, nullptr, static_cast<DWORD>(errnum), 0, reinterpret_cast<wchar_t*>(&message),
                                  0, nullptr);
    std::string text;
    if (length == 0 || message == nullptr) {
        text = "OS Error " + std::to_string(errnum) + " (FormatMessageW() returned error " +
               std::to_string(GetLastError()) + ")";
    } else {
        while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' || message[length - 1] == L' ')) {
            --length;
        }
        text = utf8_from_wide(std::wstring_view(message, length));
    }
    if (message != nullptr) LocalFree(message);
    return text + " (os error " + std::to_string(errnum) + ")";
}

namespace {
// Codes MinGW-w64's headers do not name.
constexpr DWORD kStoppedOnSymlink = 681;     // ERROR_STOPPED_ON_SYMLINK
constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED
}  // namespace

ErrorKind os_error_kind(int errnum) {
    switch (static_cast<DWORD>(errnum)) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kDiskQuotaExceeded: return ErrorKind::full;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME:  // a loop of symbolic links
        case kStoppedOnSymlink: return ErrorKind::refused;
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE: return ErrorKind::io;
        case ERROR_FILE_CORRUPT:
        case ERROR_DISK_CORRUPT: return ErrorKind::damaged;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_DRIVE_LOCKED:
        case ERROR_BUSY:
        case ERROR_USER_MAPPED_FILE: return ErrorKind::busy;
        default: return ErrorKind::other;
    }
}

}  // namespace kova
