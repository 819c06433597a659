"""The Windows build of the real program under Wine in a private X server: the window,
the animated picture, a like with consent, closing, the start-up failure without a
display, and typed CJK names drawn with the system's fonts. Run with the path to kova.exe; needs $KOVA_WINEPREFIX (see harness.py)."""

import glob
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
import test_characters  # noqa: E402
from harness import expect  # noqa: E402

# A square well inside the picture in the window's first-start layout
# (window coordinates: x, y, width, height).
PICTURE_PROBE = (402, 150, 250, 250)


def the_window_opens_animates_and_closes_cleanly(session):
    app = session.start(timeout=60)
    expect(app.title() == "KOVA", "window title is %r" % app.title())
    g = app.geometry()
    expect((g.width, g.height) == (1100, 720), "first-start inner size is %dx%d, not 1100x720" % (g.width, g.height))
    # Within a few frames (each lasts 2.2 s without input) the picture shows structure
    # and changes.
    previous = app.screenshot(*PICTURE_PROBE)
    textured = previous.distinct_colours() >= 16
    changed = False
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not (textured and changed):
        time.sleep(0.5)
        current = app.screenshot(*PICTURE_PROBE)
        textured = textured or current.distinct_colours() >= 16
        changed = changed or current.fraction_different(previous) > 0.01
        previous = current
    expect(textured, "the picture area is (nearly) uniform: %d colours" % previous.distinct_colours())
    expect(changed, "the picture did not change within 10 s")
    expect(app.close(timeout=20) == 0, "exit status after WM_DELETE_WINDOW is not 0")
    expect(app.stdout() == "", "wrote to stdout: %r" % app.stdout())


def space_is_a_like_that_is_logged_with_consent(session):
    first = session.start(timeout=60)
    expect(first.close(timeout=20) == 0, "the run that creates the database did not exit cleanly")
    session.execute("INSERT INTO consent(id, granted, ts) VALUES (1, 1, 0)")

    app = session.start(timeout=60)
    time.sleep(0.5)
    app.key("space")
    expect(app.close(timeout=20) == 0, "exit status is not 0")
    # Windows' and Linux' SQLite lock differently: the database is read once the
    # program has gone.
    likes = session.query("SELECT COUNT(*) FROM events WHERE kind = 'like'")[0][0]
    expect(likes == 1, "%d like events logged, not 1" % likes)
    sessions = session.query("SELECT COUNT(*), COUNT(ended_at) FROM sessions")[0]
    expect(sessions == (1, 1), "sessions rows (all, ended) are %r, not (1, 1)" % (sessions,))
    blobs = session.query("SELECT key FROM blobs ORDER BY key")
    expect([b[0] for b in blobs] == ["calibration", "reward_model", "signature_book"],
           "sealed artefacts are %r" % blobs)


# Buttons in the window's first-start layout (window coordinates of their centres).
ENABLE_LEARNING = (75, 243)
DELETE_DATA = (63, 284)
PAUSE = (35, 243)  # in the place of Enable Local Learning, which is wider


def clicks(app, point, drift, presses, gap_ms):
    """`presses` clicks `gap_ms` apart from `point`, drifting evenly by `drift` pixels."""
    command = []
    for k in range(presses):
        share = k / (presses - 1) if presses > 1 else 0
        command += ["mousemove", "--window", str(app.window), str(round(point[0] + drift[0] * share)),
                    str(round(point[1] + drift[1] * share))]
        if k > 0:
            command += ["sleep", str(gap_ms / 1000)]
        command += ["mousedown", "1", "mouseup", "1"]  # "click" would wait 100 ms after the release
    app.session.run_x(["xdotool", *command])


# A sample of the grid: (presses, gap in ms, drift in pixels), each press less than the
# settle time after the one before.
QUICK_CELLS = [(2, 300, (10, 0)), (2, 450, (8, 2)), (5, 150, (0, 0)), (4, 200, (-20, 10))]


def quick_clicks_neither_delete_nor_export(session):
    first = session.start(timeout=60)
    expect(first.close(timeout=20) == 0, "the run that creates the database did not exit cleanly")
    session.execute("INSERT INTO consent(id, granted, ts) VALUES (1, 1, 0)")
    app = session.start(timeout=60)
    time.sleep(0.6)
    app.key("space")
    time.sleep(0.6)
    for presses, gap_ms, drift in QUICK_CELLS:
        clicks(app, DELETE_DATA, drift, presses, gap_ms)
        time.sleep(0.3)
        app.key("Escape")  # back to Delete Local Data, which then settles
        time.sleep(0.6)
    clicks(app, PAUSE, (0, 0), 1, 0)
    time.sleep(0.6)
    for presses, gap_ms, drift in QUICK_CELLS:
        clicks(app, ENABLE_LEARNING, drift, presses, gap_ms)
        time.sleep(0.3)
        expect(glob.glob(os.path.join(session.data_dir, "kova-export-*.json")) == [],
               "%d presses %d ms apart drifting %r on Enable Local Learning exported" % (presses, gap_ms, drift))
        time.sleep(0.3)
        clicks(app, PAUSE, (0, 0), 1, 0)  # settled
        time.sleep(0.6)
    expect(app.close(timeout=20) == 0, "exit status is not 0")
    # Windows' and Linux' SQLite lock differently: the database is read once the
    # program has gone. The like from before the bursts is still there: nothing was
    # deleted.
    likes = session.query("SELECT COUNT(*) FROM events WHERE kind = 'like'")[0][0]
    expect(likes == 1, "%d like events stored, not 1: a burst on Delete Local Data deleted" % likes)


def wine_reg(session, *arguments):
    done = subprocess.run([harness._wine_loader(), "reg", *arguments], env=session.environment(),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    expect(done.returncode == 0, "reg %s failed: %s" % (arguments[0], done.stderr.decode(errors="replace")))


@harness.on_screen(1280, 900)
def the_first_start_at_192_dpi_fits_on_the_screen(session):
    # The system's DPI at 192 (200 %): the first size, 2200 x 1440, and the minimum are
    # cut to the screen, and the window is placed so that its title bar and its
    # bottom edge are on it.
    desktop = r"HKCU\Control Panel\Desktop"
    wine_reg(session, "add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "192", "/f")
    try:
        app = session.start(timeout=60)
        g = app.geometry()
        expect(g.width > 1100, "the window is %r: not at 200 %%" % g)
        expect(g.x > 0 and g.y > 20 and g.x + g.width < 1280 and g.y + g.height < 900,
               "at 192 DPI on a 1280x900 screen the first window is %r" % g)
        expect(app.close(timeout=20) == 0, "exit status is not 0")
    finally:
        wine_reg(session, "add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "96", "/f")


@harness.without_display
def without_a_display_start_up_fails_with_one_error_line(session):
    process = session.launch()
    try:
        status = process.wait(timeout=60)
    except Exception:
        raise harness.CaseFailure("kova.exe did not exit without a display")
    expect(status == 1, "exit status without a display is %d, not 1" % status)
    errors = [line for line in session.read_output("stderr").splitlines() if line.startswith("Error: ")]
    expect(len(errors) == 1, "stderr has %d 'Error: ' lines: %r" % (len(errors), session.read_output("stderr")))
    # A sentence first, the window system's own words after it, nothing trailing.
    expect(errors[0].startswith("Error: No display is available to show the KOVA window: ")
           and errors[0] == errors[0].rstrip(), "the error line is %r" % errors[0])


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        the_window_opens_animates_and_closes_cleanly,
        space_is_a_like_that_is_logged_with_consent,
        quick_clicks_neither_delete_nor_export,
        the_first_start_at_192_dpi_fits_on_the_screen,
        without_a_display_start_up_fails_with_one_error_line,
        # Typed CJK names drawn with the fonts Windows lists, missing characters as boxes.
        test_characters.cjk_names_are_drawn_with_a_system_font_and_missing_characters_as_boxes,
    ]))
