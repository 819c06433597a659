"""The window shell of the real binary: the window, the animated picture, closing,
remembered window state and the start-up failures."""

import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

# A square well inside the picture in the window's first-start layout
# (window coordinates: x, y, width, height).
PICTURE_PROBE = (402, 150, 250, 250)


DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                             "org.kova.Kova.desktop")


def desktop_entry_value(key):
    with open(DESKTOP_ENTRY) as f:
        for line in f:
            if line.startswith(key + "="):
                return line.rstrip("\n").partition("=")[2]
    raise harness.CaseFailure("no %s in %s" % (key, DESKTOP_ENTRY))


def picture(app):
    return app.screenshot(*PICTURE_PROBE)


def listing(folder):
    """Every path below `folder`, relative to it; empty when it does not exist."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def window_opens_and_closes_cleanly(session):
    app = session.start()
    expect(app.title() == "KOVA", "window title is %r" % app.title())
    g = app.geometry()
    expect((g.width, g.height) == (1100, 720), "first-start inner size is %dx%d, not 1100x720" % (g.width, g.height))
    # Docks group the window with its menu entry by the class half of WM_CLASS.
    wm_class = session.run_x(["xprop", "-id", str(app.window), "WM_CLASS"]).strip()
    wanted = 'WM_CLASS(STRING) = "kova", "%s"' % desktop_entry_value("StartupWMClass")
    expect(wm_class == wanted, "window class is %r, not %r" % (wm_class, wanted))

    app.request_close()
    closed_at = time.monotonic()
    status = app.wait(timeout=10)
    took = time.monotonic() - closed_at
    expect(status == 0, "exit status after WM_DELETE_WINDOW is %d" % status)
    expect(took < 1.0, "exit took %.2f s after WM_DELETE_WINDOW" % took)
    expect(app.stdout() == "", "wrote to stdout: %r" % app.stdout())
    expect(app.stderr() == "", "wrote to stderr: %r" % app.stderr())


def picture_shows_and_animates(session):
    app = session.start()
    # A frame may happen to be nearly static or nearly flat; within a few frames (each
    # lasts 2.2 s without input) the picture must show structure and change.
    first = picture(app)
    textured = first.distinct_colours() >= 16
    changed = False
    deadline = time.monotonic() + 8
    previous = first
    while time.monotonic() < deadline and not (textured and changed):
        time.sleep(0.5)
        current = picture(app)
        textured = textured or current.distinct_colours() >= 16
        changed = changed or current.fraction_different(previous) > 0.01
        previous = current
    expect(textured, "the picture area is (nearly) uniform: %d colours" % previous.distinct_colours())
    expect(changed, "the picture did not change within 8 s")
    expect(app.close() == 0, "exit status is not 0")


def newest_frame(session):
    return session.query("SELECT MAX(frame_id) FROM frames")[0][0]


def event_count(session):
    return session.query("SELECT COUNT(*) FROM events")[0][0]


def an_iconified_window_asks_nothing(session):
    session.grant_consent_before_start()
    app = session.start()
    # A like gives a fresh frame with its whole 2.2 s still to run; hide it at once.
    app.key("space")
    harness.wait_until(lambda: event_count(session) == 1, 10, what="the like")
    frame = newest_frame(session)
    app.iconify()
    time.sleep(0.5)
    cpu_before = app.cpu_seconds()
    time.sleep(4.5)
    hidden_cpu = app.cpu_seconds() - cpu_before
    expect(event_count(session) == 1, "%d events logged while iconified" % (event_count(session) - 1))
    expect(newest_frame(session) == frame, "a frame was chosen while iconified")
    expect(hidden_cpu < 0.25, "used %.2f s of CPU in 4.5 s while iconified" % hidden_cpu)

    # Back on screen the same frame shows on, and its time limit runs out later.
    app.restore()
    restored_at = time.monotonic()
    harness.wait_until(lambda: app.screenshot(*PICTURE_PROBE).distinct_colours() > 1, 10,
                       what="the picture to be drawn again")
    expect(newest_frame(session) == frame or time.monotonic() - restored_at > 1.5,
           "the frame on screen was replaced at once after the window came back")
    harness.wait_until(lambda: event_count(session) == 2, 10, what="the restored frame's timeout")
    kinds = session.query("SELECT kind, frame_id FROM events ORDER BY event_id")
    expect(kinds[1] == ("timeout", frame), "events after restoring: %r" % kinds)
    expect(app.close() == 0, "exit status is not 0")


def captures_from_mapping(session):
    """Starts the program and captures a strip across its window (the left panel, the
    picture and the right panel) as fast as possible from the moment the window is
    mapped until the first frame has been drawn; the captures and the Kova."""
    process = session.launch()

    def find_window():
        if process.poll() is not None:
            raise harness.CaseFailure("kova exited with %d" % process.returncode)
        found = subprocess.run(["xdotool", "search", "--name", "^KOVA$"], env=session.environment(),
                               capture_output=True, timeout=10)
        ids = found.stdout.decode().split()
        return int(ids[0]) if found.returncode == 0 and ids else None

    window = harness.wait_until(find_window, 30, interval=0.01, what="the KOVA window to exist")
    captures = []
    with session.x11() as conn:
        harness.wait_until(lambda: conn.viewable(window), 30, interval=0.001, what="the window to be mapped")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            strip = conn.pixels(window, 0, 360, 1100, 1)
            captures.append(strip)
            if len(set(strip)) > 8:
                break
    expect(len(set(captures[-1])) > 8, "the first frame was not drawn")
    return captures, harness.Kova(session, process, window)


def grey(strip):
    return sum(sum(p) for p in strip) / (3 * len(strip))


def the_first_picture_of_the_window_is_not_black(session):
    captures, app = captures_from_mapping(session)
    black = [i for i, strip in enumerate(captures) if set(strip) == {(0, 0, 0)}]
    expect(not black, "%d of %d captures after mapping were black (the first at %d)"
           % (len(black), len(captures), black[0] if black else -1))
    expect(app.close() == 0, "exit status is not 0")


def median_grey(pixels):
    greys = sorted(sum(p) / 3 for p in pixels)
    return greys[len(greys) // 2]


def panels(strip):
    """The strip's parts across the left and the right panel, without the picture (which
    may be dark in any theme)."""
    return strip[:260] + strip[800:]


def the_light_theme_shows_light_from_the_first_picture(session):
    session.serve_color_scheme(0)
    captures, app = captures_from_mapping(session)
    dark = [i for i, strip in enumerate(captures) if grey(panels(strip)) < 128]
    expect(not dark, "%d of %d captures after mapping were dark (the first at %d, grey %.0f)"
           % (len(dark), len(captures), dark[0] if dark else -1, grey(panels(captures[dark[0]])) if dark else 0))
    # The light panels themselves, not only a light picture: the left panel's
    # background, its most common grey, whatever controls the strip crosses.
    with session.x11() as conn:
        left_panel = conn.pixels(app.window, 0, 0, 260, 720)
    background = median_grey(left_panel)
    expect(background > 200, "the left panel is not light: grey %.0f" % background)
    expect(app.close() == 0, "exit status is not 0")


def moved_and_resized_window_is_restored(session):
    app = session.start()
    app.move(210, 140)
    app.resize(1000, 650)
    wanted = harness.Geometry(210, 140, 1000, 650)
    harness.wait_until(lambda: app.geometry() == wanted, 5, what="the window to move and resize")
    expect(app.close() == 0, "exit status of the first run is not 0")

    again = session.start()
    got = again.geometry()
    expect(got == wanted, "second start shows %r, expected %r" % (got, wanted))
    expect(again.close() == 0, "exit status of the second run is not 0")

    expect(os.path.isfile(os.path.join(session.state_dir, "window.state")), "no window.state in the state folder")
    expect(os.path.isfile(os.path.join(session.state_dir, "imgui.ini")), "no imgui.ini in the state folder")
    mode = os.stat(session.state_dir).st_mode & 0o777
    expect(mode == 0o700, "state folder mode is %o" % mode)
    stray = [p for p in listing(session.data_dir) if "window" in p or p.endswith(".ini")]
    expect(not stray, "shell state found in the data folder: %r" % stray)


def remembered_rectangle_is_clamped_to_the_screen(session):
    os.makedirs(session.state_dir, mode=0o700)
    with open(os.path.join(session.state_dir, "window.state"), "w") as f:
        f.write("kova-window 1\nx 5000\ny -300\nwidth 3000\nheight 400\n")
    app = session.start()
    got = app.geometry()
    # The 1600x1000 screen takes the window: cut to its width, raised to the minimum
    # height, moved inside it.
    expect(got == harness.Geometry(0, 0, 1600, 600), "clamped window is %r" % got)
    expect(app.close() == 0, "exit status is not 0")


def a_second_window_opens_offset_from_the_first(session):
    os.makedirs(session.state_dir, mode=0o700)
    with open(os.path.join(session.state_dir, "window.state"), "w") as f:
        f.write("kova-window 1\nx 100\ny 80\nwidth 1100\nheight 720\n")
    first = session.start()
    second = session.start()
    a, b = first.geometry(), second.geometry()
    expect(a == harness.Geometry(100, 80, 1100, 720), "the first window is %r" % a)
    # The second one, while the first is open, 32 pixels down and to the right.
    expect(b == harness.Geometry(132, 112, 1100, 720), "the second window is %r" % b)
    expect(second.close() == 0 and first.close() == 0, "exit status is not 0")
    # With the first one gone, the next window takes the remembered place again.
    again = session.start()
    expect((again.geometry().x, again.geometry().y) in ((100, 80), (132, 112)), "the next window is %r"
           % again.geometry())
    expect(again.close() == 0, "exit status is not 0")


@harness.on_screen(1280, 900)
def the_least_size_leaves_room_for_the_frame_at_150_and_200_percent(session):
    # No window manager draws a frame here: the least size leaves room for an assumed
    # one (8 pixels round, a 40-pixel title bar, at 100 %).
    for scale, least in ((1.5, (1256, 828)), (2, (1248, 804))):
        session.set_display_scale(scale)
        app = session.start()
        hints = session.run_x(["xprop", "-id", str(app.window), "WM_NORMAL_HINTS"])
        expect("program specified minimum size: %d by %d" % least in hints,
               "at %d %% on 1280x900 the size hints are %r" % (scale * 100, hints))
        expect(app.close() == 0, "exit status is not 0")


def damaged_state_file_gives_the_first_start_window(session):
    os.makedirs(session.state_dir, mode=0o700)
    with open(os.path.join(session.state_dir, "window.state"), "w") as f:
        f.write("kova-window 1\nx 10\ny ten\n")
    app = session.start()
    g = app.geometry()
    expect((g.width, g.height) == (1100, 720), "window is %r" % g)
    expect(app.close() == 0, "exit status is not 0")
    expect(app.stderr() == "", "wrote to stderr: %r" % app.stderr())


def termination_signal_closes_normally(session):
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        app = session.start()
        app.move(120, 90)
        os.kill(app.process.pid, sig)
        status = app.wait(timeout=5)
        expect(status == 0, "exit status after %s is %d" % (sig.name, status))
        with open(os.path.join(session.state_dir, "window.state")) as f:
            saved = f.read()
        expect("x 120\ny 90\n" in saved, "window state not saved at %s exit: %r" % (sig.name, saved))
        os.remove(os.path.join(session.state_dir, "window.state"))


def single_error_line(session, env, what):
    process = session.launch(env)
    try:
        status = process.wait(timeout=20)
    except Exception:
        raise harness.CaseFailure("kova kept running %s" % what)
    err = session.read_output("stderr")
    lines = err.splitlines()
    expect(status == 1, "exit status %s is %d" % (what, status))
    expect(len(lines) == 1 and lines[0].startswith("Error: ") and err.endswith("\n"),
           "stderr %s is %r" % (what, err))
    expect(session.read_output("stdout") == "", "wrote to stdout %s" % what)
    expect(not os.path.exists(session.data_dir), "data folder created %s: %r" % (what, listing(session.data_dir)))
    expect(not os.path.exists(session.state_dir), "state folder created %s" % what)


@harness.without_display
def fails_cleanly_without_a_display(session):
    env = session.environment(display=False)
    expect("DISPLAY" not in env, "test environment has a display")
    single_error_line(session, env, "without a display")


def fails_cleanly_without_an_opengl_3_2_context(session):
    env = session.environment()
    # Mesa then offers no context newer than OpenGL 3.0.
    env["MESA_GL_VERSION_OVERRIDE"] = "3.0"
    single_error_line(session, env, "without OpenGL 3.2")


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        window_opens_and_closes_cleanly,
        picture_shows_and_animates,
        an_iconified_window_asks_nothing,
        the_first_picture_of_the_window_is_not_black,
        the_light_theme_shows_light_from_the_first_picture,
        moved_and_resized_window_is_restored,
        remembered_rectangle_is_clamped_to_the_screen,
        a_second_window_opens_offset_from_the_first,
        the_least_size_leaves_room_for_the_frame_at_150_and_200_percent,
        damaged_state_file_gives_the_first_start_window,
        termination_signal_closes_normally,
        fails_cleanly_without_a_display,
        fails_cleanly_without_an_opengl_3_2_context,
    ]))
