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

}  // namespace kova
