// The signature controls: enrolling the running session, and forgetting a viewer.
#pragma once

#include <string_view>

namespace kova {

struct App;

// The action of "Enroll Current Session".
void enroll_current_session(App& app);
// The action of a "Forget" button: removes every record with exactly this user_id.
void forget_signature(App& app, std::string_view user_id);

}  // namespace kova
