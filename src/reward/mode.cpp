/*
 * Translates modes and event kinds into fixed strings, and a mode into the event that records a
 * switch to it.
 */
#include "reward/mode.hpp"

namespace kova {

std::string_view mode_ui_name(Mode mode) {
    switch (mode) {
        case Mode::ColdStart: return "Cold Start";
        case Mode::Entertainment: return "Entertainment";
        case Mode::IdentityProbe: return "Identity Probe";
    }
    // Reached only by a value outside the enumerators, such as one cast from 7; without it the
    // function would run off its end, which is undefined behaviour.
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

EventKind switch_event(Mode mode) {
    switch (mode) {
        case Mode::ColdStart: return EventKind::ToColdStart;
        case Mode::Entertainment: return EventKind::ToEntertainment;
        case Mode::IdentityProbe: return EventKind::ToIdentityProbe;
    }
    return EventKind::ToColdStart;
}

std::string_view event_stored_name(EventKind kind) {
    switch (kind) {
        case EventKind::Like: return "like";
        case EventKind::Skip: return "skip";
        case EventKind::Timeout: return "timeout";
        // Borrowing the mode's stored name keeps the two spellings identical, so a change in
        // mode_stored_name also changes the kind given for switch events.
        case EventKind::ToColdStart: return mode_stored_name(Mode::ColdStart);
        case EventKind::ToEntertainment: return mode_stored_name(Mode::Entertainment);
        case EventKind::ToIdentityProbe: return mode_stored_name(Mode::IdentityProbe);
    }
    return "like";
}

}  // namespace kova
