"""The real program from the keyboard alone: Tab and Shift+Tab through the controls,
Enter to activate, Space to like, typing into the name field; and the window on a
small screen at 200 % scale."""

import glob
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402


def events(session):
    return [kind for (kind,) in session.query("SELECT kind FROM events WHERE kind <> 'timeout' ORDER BY event_id")]


def exports(session):
    return glob.glob(os.path.join(session.data_dir, "kova-export-*.json"))


def keys(app, *names):
    app.key(*names)
    time.sleep(0.15)


def a_keyboard_only_session(session):
    app = session.start()
    # Focus order at start: Cold Start, Entertainment, Identity Probe, Like, Skip, the
    # slider, Enable Local Learning, Export, Delete Local Data, the name field, Enroll
    # Current Session, the picture.
    keys(app, *["Tab"] * 7, "Return")
    harness.wait_until(lambda: session.query("SELECT granted FROM consent") == [(1,)], 10, what="consent")
    keys(app, "space")
    harness.wait_until(lambda: events(session) == ["like"], 10, what="the like")
    # The focus stayed on the consent button (now "Pause"); two back is Skip.
    keys(app, "shift+Tab", "shift+Tab", "Return")
    harness.wait_until(lambda: events(session) == ["like", "skip"], 10, what="the skip")
    keys(app, "shift+Tab", "shift+Tab", "Return")
    harness.wait_until(lambda: events(session)[-1:] == ["identity-probe"], 10, what="the switch to Identity Probe")
    # Seven on is the name field; its text is selected, so typing replaces it.
    keys(app, *["Tab"] * 7)
    app.type_text("Kim Lee")
    keys(app, "Tab", "Return")
    harness.wait_until(lambda: session.artefact("signature_book")["users"], 10, what="the enrolment")
    names = [user["display_name"] for user in session.artefact("signature_book")["users"]]
    expect(names == ["Kim Lee"], "enrolled %r" % names)
    keys(app, "shift+Tab", "shift+Tab", "shift+Tab", "Return")
    harness.wait_until(lambda: len(exports(session)) == 1, 10, what="the export")
    expect(events(session) == ["like", "skip", "identity-probe"], "events %r" % events(session))
    expect(app.close() == 0, "exit status is not 0")


def escape_cancels_a_deletion_asked_for_from_the_keyboard(session):
    session.grant_consent_before_start()
    app = session.start()
    keys(app, "space")
    harness.wait_until(lambda: events(session) == ["like"], 10, what="the like")
    keys(app, *["Tab"] * 9, "Return")
    # The confirmation offers Cancel first: a second Enter keeps everything.
    keys(app, "Return")
    keys(app, "Return", "Escape")
    time.sleep(0.3)
    expect(session.query("SELECT COUNT(*) FROM blobs") == [(3,)], "the deletion went ahead")
    expect(app.close() == 0, "exit status is not 0")


def after_a_start_with_a_viewer_enrolled_no_control_holds_the_focus(session):
    first = session.start()
    keys(first, *["Tab"] * 7, "Return")
    harness.wait_until(lambda: session.query("SELECT granted FROM consent") == [(1,)], 10, what="consent")
    keys(first, "space", *["Tab"] * 3)  # from "Pause" to the name field
    first.type_text("Kim Lee")
    keys(first, "Tab", "Return")
    harness.wait_until(lambda: session.artefact("signature_book")["users"], 10, what="the enrolment")
    expect(first.close() == 0, "exit status is not 0")

    app = session.start()
    time.sleep(0.3)
    # Enter presses nothing; the first Tab goes to the first control ("Cold Start"), and
    # Enter there removes no viewer.
    keys(app, "Return")
    keys(app, "Tab", "Return")
    time.sleep(0.3)
    names = [user["display_name"] for user in session.artefact("signature_book")["users"]]
    expect(names == ["Kim Lee"], "after Enter, Tab and Enter at start the book holds %r" % names)
    expect("like" not in events(session)[1:], "a like was recorded: %r" % events(session))
    expect(app.close() == 0, "exit status is not 0")


@harness.on_screen(1280, 900)
def the_window_fits_a_small_screen_at_200_percent(session):
    session.grant_consent_before_start()
    session.set_display_scale(2)
    app = session.start()
    # The first size at 200 % (2200 x 1440) and the minimum (1800 x 1200) are cut to
    # the screen.
    g = app.geometry()
    expect((g.x, g.y, g.width, g.height) == (0, 0, 1280, 900), "the window is %r on a 1280x900 screen" % g)
    # The content shrinks to the window: the status bar is drawn along its bottom, and
    # the picture, the last control, is one Shift+Tab before the first and takes Enter.
    bottom = app.screenshot(0, g.height - 20, g.width, 20)
    expect(bottom.distinct_colours() > 2, "the status bar is not drawn at the bottom of the window")
    keys(app, "Tab", "shift+Tab", "Return")
    harness.wait_until(lambda: events(session) == ["like"], 10, what="the like from the picture")
    expect(app.close() == 0, "exit status is not 0")


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        a_keyboard_only_session,
        escape_cancels_a_deletion_asked_for_from_the_keyboard,
        after_a_start_with_a_viewer_enrolled_no_control_holds_the_focus,
        the_window_fits_a_small_screen_at_200_percent,
    ]))
