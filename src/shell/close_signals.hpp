// The system's requests to close the program (on Linux SIGINT, SIGTERM and SIGHUP), turned
// into an ordinary window close by the frame loop.
#pragma once

#include <memory>

namespace kova {

// Catches the close requests from its start to its end, restoring what was there
// before.
struct CloseRequests {
    struct Saved;  // the system's previous handlers
    struct Restore {
        void operator()(Saved* saved) const;
    };
    std::unique_ptr<Saved, Restore> saved;

    static CloseRequests catch_them();

    // Whether a close request arrived since catch_them.
    bool arrived() const;
};

}  // namespace kova
