// The viewer's answers to the frame on screen: a like, a skip or a timeout. Every answer
// ends by showing the next frame, so an answer always applies to the frame on screen
// and no frame is answered twice.
#pragma once

#include "reward/mode.hpp"

namespace kova {

struct App;

// A like of the frame on screen: the model learns it, the session counts it, it is
// logged and the next frame follows.
void record_like(App& app);
// A skip or a timeout (EventKind::Skip or EventKind::Timeout) of the frame on screen:
// the model learns it, it is logged and the next frame follows.
void record_response(App& app, EventKind kind);

}  // namespace kova
