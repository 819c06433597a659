"""Answers land where the viewer meant them: a click counts where the button went down
and up, and a double click is one decision, not two."""

import glob
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

# Controls in the window's first-start layout (window coordinates of their centres).
SKIP = (64, 78)
PICTURE = (527, 280)
ENABLE_LEARNING = (75, 243)
DELETE_DATA = (63, 284)

TABLES = ("sessions", "frames", "events", "blobs", "consent")


def answers(session):
    """The kinds of the logged answers other than timeouts, oldest first."""
    return [kind for (kind,) in session.query("SELECT kind FROM events WHERE kind <> 'timeout' ORDER BY event_id")]


def rows(session):
    return {table: session.query("SELECT COUNT(*) FROM %s" % table)[0][0] for table in TABLES}


def xdotool(app, *args):
    app.session.run_x(["xdotool", *map(str, args)])


def double_click(app, point, gap_ms=80):
    """Two clicks `gap_ms` apart at `point`: by default 80 ms, a double click by any
    measure; 450 ms is a slow one, within GNOME's 400 ms plus a little."""
    xdotool(app, "mousemove", "--window", app.window, "--sync", *point)
    xdotool(app, "click", "--repeat", 2, "--delay", gap_ms, 1)


def skip_then_move_onto_the_picture_is_a_skip(session):
    session.grant_consent_before_start()
    app = session.start()
    # The press, the release and the move onto the picture come from one xdotool run:
    # at once, or 10 ms after the release, both within one update.
    for attempt, pause in enumerate([0, 0, 0, 0.01, 0.01, 0.01], start=1):
        xdotool(app, "mousemove", "--window", app.window, "--sync", *SKIP, "mousedown", 1, "mouseup", 1,
                "sleep", pause, "mousemove", "--window", app.window, *PICTURE)
        harness.wait_until(lambda: len(answers(session)) >= attempt, 10, what="answer %d to be logged" % attempt)
        time.sleep(0.1)
    expect(answers(session) == ["skip"] * 6, "logged answers: %r" % answers(session))
    expect(app.close() == 0, "exit status is not 0")


def a_double_click_on_delete_deletes_nothing(session, gap_ms=80):
    session.grant_consent_before_start()
    app = session.start()
    for _ in range(3):
        app.key("space")
        time.sleep(0.2)
    harness.wait_until(lambda: len(answers(session)) == 3, 10, what="three likes")
    before = rows(session)
    expect(before["events"] >= 3 and before["blobs"] == 3, "rows before: %r" % before)

    double_click(app, DELETE_DATA, gap_ms)
    time.sleep(0.5)
    after = rows(session)
    expect(after["blobs"] == 3 and after["consent"] == 1 and after["events"] >= before["events"],
           "a double click on Delete Local Data deleted: %r before, %r after" % (before, after))

    # A deliberate click 0.5 s later on the confirmation, where the pointer still is,
    # confirms.
    xdotool(app, "click", 1)
    harness.wait_until(lambda: all(n == 0 for n in rows(session).values()), 10,
                       what="the deletion confirmed by a later click")
    expect(app.close() == 0, "exit status is not 0")


def exports(session):
    return glob.glob(os.path.join(session.data_dir, "kova-export-*.json"))


def a_double_click_on_enable_only_enables(session, gap_ms=80):
    app = session.start()
    double_click(app, ENABLE_LEARNING, gap_ms)
    harness.wait_until(lambda: session.query("SELECT granted FROM consent") == [(1,)], 10, what="consent")
    time.sleep(0.5)
    expect(session.query("SELECT granted FROM consent") == [(1,)], "consent was withdrawn again")
    expect(exports(session) == [], "a double click on Enable Local Learning exported %r" % exports(session))

    # Export now lies under the pointer; a deliberate click 0.5 s later exports.
    xdotool(app, "click", 1)
    harness.wait_until(lambda: len(exports(session)) == 1, 10, what="the export of a later click")
    expect(app.close() == 0, "exit status is not 0")


def a_slow_double_click_on_delete_deletes_nothing(session):
    a_double_click_on_delete_deletes_nothing(session, gap_ms=450)


def a_slow_double_click_on_enable_only_enables(session):
    a_double_click_on_enable_only_enables(session, gap_ms=450)


def the_desktops_double_click_time_is_followed(session):
    # A desktop set to 900 ms: a double click 700 ms apart is still one decision.
    session.serve_double_click_time(900)
    a_double_click_on_enable_only_enables(session, gap_ms=700)


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        skip_then_move_onto_the_picture_is_a_skip,
        a_double_click_on_delete_deletes_nothing,
        a_double_click_on_enable_only_enables,
        a_slow_double_click_on_delete_deletes_nothing,
        a_slow_double_click_on_enable_only_enables,
        the_desktops_double_click_time_is_followed,
    ]))
