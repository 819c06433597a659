"""The data folder under strain in the real binary: two windows on one folder, a lock
left by a killed window, a key file replaced by a FIFO, and the privacy of the files
the window shell remembers."""

import os
import signal
import stat
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402


def key_bytes(session):
    with open(os.path.join(session.data_dir, "kova.key"), "rb") as f:
        return f.read()


def frames_of(session, session_id):
    return [row[0] for row in session.query("SELECT frame_id FROM frames WHERE session_id = ? ORDER BY frame_id",
                                            (session_id,))]


def two_windows_on_one_folder_keep_one_writer(session):
    session.grant_consent_before_start()
    key_before = key_bytes(session)
    first = session.start()
    harness.wait_until(lambda: session.query("SELECT session_id FROM sessions"), 20, what="the first session row")
    second = session.start()
    for _ in range(3):
        second.key("space")
        first.key("space")
        time.sleep(0.3)
    expect(second.close() == 0, "the second window's exit status is not 0")

    sessions = session.query("SELECT session_id FROM sessions")
    expect(len(sessions) == 1, "sessions rows: %r" % sessions)
    (session_id,) = sessions[0]
    events = session.query("SELECT session_id, frame_id FROM events")
    expect(len(events) == 3, "events: %r (the first window answered 3 times)" % events)
    frames = set(frames_of(session, session_id))
    for event_session, frame_id in events:
        expect(event_session == session_id and frame_id in frames,
               "event of session %s, frame %d, not of the first window's frames" % (event_session, frame_id))
    expect(key_bytes(session) == key_before, "the second window changed kova.key")
    expect(first.close() == 0, "the first window's exit status is not 0")


def a_killed_window_leaves_no_lock_behind(session):
    session.grant_consent_before_start()
    killed = session.start()
    os.kill(killed.process.pid, signal.SIGKILL)
    killed.wait(timeout=5)
    before = {row[0] for row in session.query("SELECT session_id FROM sessions")}

    again = session.start()
    new = harness.wait_until(lambda: {row[0] for row in session.query("SELECT session_id FROM sessions")} - before,
                             20, what="the next window's session row")
    expect(frames_of(session, new.pop()), "the next window logged no frame")
    expect(again.close() == 0, "exit status is not 0")


def a_fifo_in_place_of_the_key_holds_nothing_up(session):
    os.makedirs(session.data_dir, mode=0o700)
    key_file = os.path.join(session.data_dir, "kova.key")
    os.mkfifo(key_file, 0o600)
    app = session.start()
    closed_at = time.monotonic()
    expect(app.close(timeout=10) == 0, "exit status is not 0")
    expect(time.monotonic() - closed_at < 10, "closing took too long")
    expect(stat.S_ISFIFO(os.lstat(key_file).st_mode), "the FIFO was replaced")
    expect(session.read_output("stderr") == "", "stderr: %r" % session.read_output("stderr"))


def remembered_files_are_private(session):
    old_umask = os.umask(0o022)
    try:
        app = session.start()
        app.move(150, 100)
        expect(app.close() == 0, "exit status is not 0")
    finally:
        os.umask(old_umask)
    for name in ("window.state", "imgui.ini"):
        path = os.path.join(session.state_dir, name)
        expect(os.path.exists(path), "%s was not written" % name)
        mode = stat.S_IMODE(os.stat(path).st_mode)
        expect(mode == 0o600, "%s has mode %o" % (name, mode))


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        two_windows_on_one_folder_keep_one_writer,
        a_killed_window_leaves_no_lock_behind,
        a_fifo_in_place_of_the_key_holds_nothing_up,
        remembered_files_are_private,
    ]))
