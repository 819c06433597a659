// The viewer's answers to the frame on screen: a like, a skip or a timeout.
#pragma once

#include <string_view>

namespace kova {

struct App;

// A like of the frame on screen (ignored when it was already answered): the model
// learns it, the session counts it, it is logged and the next frame follows. True when
// the answer was taken.
bool record_like(App& app);
// A "skip" or "timeout" of the frame on screen (ignored when it was already answered).
// True when the answer was taken.
bool record_response(App& app, std::string_view kind);

}  // namespace kova
