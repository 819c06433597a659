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
PAUSE = (35, 243)  # in the place of Enable Local Learning, which is wider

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


def a_changed_double_click_time_is_followed_at_once(session):
    # The desktop's setting goes from 400 ms to 900 ms while the program runs: a 700 ms
    # double click is then one decision.
    session.serve_double_click_time(400)
    app = session.start()
    time.sleep(0.6)
    session.serve_double_click_time(900)
    time.sleep(0.3)
    burst(app, ENABLE_LEARNING, (0, 0), 2, 700)
    harness.wait_until(lambda: session.query("SELECT granted FROM consent") == [(1,)], 10, what="consent")
    time.sleep(0.3)
    expect(exports(session) == [], "a 700 ms double click after the change to 900 ms exported")
    expect(app.close() == 0, "exit status is not 0")


def a_settings_manager_that_starts_later_is_followed(session):
    app = session.start()
    time.sleep(0.6)
    session.serve_double_click_time(900)
    time.sleep(1.5)  # found within a second
    burst(app, ENABLE_LEARNING, (0, 0), 2, 700)
    harness.wait_until(lambda: session.query("SELECT granted FROM consent") == [(1,)], 10, what="consent")
    time.sleep(0.3)
    expect(exports(session) == [], "a 700 ms double click after a 900 ms manager started exported")
    expect(app.close() == 0, "exit status is not 0")


def burst(app, point, drift, presses, gap_ms):
    """`presses` clicks `gap_ms` apart, the first at `point`, the pointer drifting evenly
    to `point` + `drift` (pixels) by the last; one xdotool run, so the gaps hold."""
    command = []
    for k in range(presses):
        share = k / (presses - 1) if presses > 1 else 0
        x, y = round(point[0] + drift[0] * share), round(point[1] + drift[1] * share)
        # The pointer drifts at once and rests until the press, so that nothing but the
        # press itself comes after the wait.
        command += ["mousemove", "--window", app.window, x, y]
        if k > 0:
            command += ["sleep", gap_ms / 1000]
        command += ["mousedown", 1, "mouseup", 1]  # "click" would wait 100 ms after the release
    xdotool(app, *command)


# Cells of the grid on the real window: (presses, gap in ms, drift in pixels). Each
# press after the first comes less than the settle time (500 ms) after the one before.
QUICK_CELLS = [(2, 150, (0, 0)), (2, 300, (7, 0)), (2, 300, (20, 0)), (2, 450, (8, 2)), (2, 300, (0, 7)),
               (3, 150, (40, 0)), (5, 150, (0, 0)), (4, 200, (10, -5))]


def no_burst_on_delete_deletes(session):
    session.grant_consent_before_start()
    app = session.start()
    app.key("space")
    harness.wait_until(lambda: rows(session)["blobs"] == 3, 10, what="the models to be saved")
    time.sleep(0.6)
    for presses, gap_ms, drift in QUICK_CELLS:
        burst(app, DELETE_DATA, drift, presses, gap_ms)
        time.sleep(0.2)
        after = rows(session)
        expect(after["blobs"] == 3 and after["consent"] == 1,
               "%d presses %d ms apart drifting %r deleted: %r" % (presses, gap_ms, drift, after))
        app.key("Escape")  # back to Delete Local Data, which then settles
        time.sleep(0.6)
    # Past the settle time the second press is a decision of its own.
    burst(app, DELETE_DATA, (10, 0), 2, 650)
    harness.wait_until(lambda: all(n == 0 for n in rows(session).values()), 10,
                       what="the deletion confirmed 650 ms later, 10 px away")
    expect(app.close() == 0, "exit status is not 0")


def no_burst_on_enable_exports(session):
    app = session.start()
    for presses, gap_ms, drift in QUICK_CELLS:
        burst(app, ENABLE_LEARNING, drift, presses, gap_ms)
        harness.wait_until(lambda: session.query("SELECT granted FROM consent") == [(1,)], 10, what="consent")
        time.sleep(0.2)
        expect(exports(session) == [], "%d presses %d ms apart drifting %r exported" % (presses, gap_ms, drift))
        expect(session.query("SELECT granted FROM consent") == [(1,)],
               "%d presses %d ms apart drifting %r paused" % (presses, gap_ms, drift))
        time.sleep(0.5)
        burst(app, PAUSE, (0, 0), 1, 0)  # a settled press
        harness.wait_until(lambda: session.query("SELECT granted FROM consent") == [(0,)], 10, what="the pause")
        time.sleep(0.6)
    expect(app.close() == 0, "exit status is not 0")


def a_double_click_on_the_picture_is_one_like(session):
    session.grant_consent_before_start()
    app = session.start()
    time.sleep(0.6)
    burst(app, PICTURE, (10, 5), 2, 150)
    harness.wait_until(lambda: answers(session) == ["like"], 10, what="the like")
    time.sleep(0.3)
    expect(answers(session) == ["like"], "a double click on the picture logged %r" % answers(session))
    # Two clicks past the double-click time are two likes.
    burst(app, PICTURE, (0, 0), 2, 600)
    harness.wait_until(lambda: answers(session) == ["like"] * 3, 10, what="two more likes")
    expect(app.close() == 0, "exit status is not 0")


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        skip_then_move_onto_the_picture_is_a_skip,
        a_double_click_on_delete_deletes_nothing,
        a_double_click_on_enable_only_enables,
        a_slow_double_click_on_delete_deletes_nothing,
        a_slow_double_click_on_enable_only_enables,
        the_desktops_double_click_time_is_followed,
        a_changed_double_click_time_is_followed_at_once,
        a_settings_manager_that_starts_later_is_followed,
        no_burst_on_delete_deletes,
        no_burst_on_enable_exports,
        a_double_click_on_the_picture_is_one_like,
    ]))
