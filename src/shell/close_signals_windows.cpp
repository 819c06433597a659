// Close requests on Windows: Ctrl+C, Ctrl+Break and closing the console window reach a
// console control handler, which sets a flag that the frame loop reads. The loop wakes
// at least every 16 ms, so the handler need not wake it.
#include "shell/close_signals.hpp"

#include <windows.h>

#include <atomic>

namespace kova {

namespace {

constexpr DWORD kCloseGraceMs = 5000;

std::atomic<bool> close_requested = false;

BOOL WINAPI on_console_control(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            close_requested = true;
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // The system ends the process when this handler returns; waiting lets the
            // frame loop close the window and save first (the process ends when the
            // program returns from main, or after the system's own grace period).
            close_requested = true;
            Sleep(kCloseGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

struct CloseRequests::Saved {};

void CloseRequests::Restore::operator()(Saved* saved) const {
    SetConsoleCtrlHandler(on_console_control, FALSE);
    delete saved;
}

CloseRequests CloseRequests::catch_them() {
    close_requested = false;
    CloseRequests requests;
    requests.saved.reset(new Saved);
    SetConsoleCtrlHandler(on_console_control, TRUE);
    return requests;
}

bool CloseRequests::arrived() const { return close_requested; }

}  // namespace kova
