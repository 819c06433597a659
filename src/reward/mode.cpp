#include "reward/mode.hpp"

namespace kova {

std::string_view mode_ui_name(Mode mode) {
    switch (mode) {
        case Mode::ColdStart: return "Cold Start";
        case Mode::Entertainment: return "Entertainment";
        case Mode::IdentityProbe: return "Identity Probe";
    }
    return "Cold Start";
}

std::string_view mode_stored_name(Mode mode) {
    switch (mode) {
        case Mode::ColdStart: return "cold-start";
        case Mode::Entertainment: return "entertainment";
        case Mode::IdentityProbe: return "identity-probe";
    }
    return "cold-start";
}

}  // namespace kova
