"""Kills a running KOVA with consent at seeded random moments (during start-up and
while answers are being written) and checks after every kill that the data folder is
sound: the database passes its integrity check, the key unwraps, every sealed
artefact opens, and the next start numbers its first frame one above the largest
stored frame id."""

import os
import random
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

SEED = 9
KILLS = 24
# The share of kills that land during start-up, before the window is looked for.
STARTUP_KILLS = 0.25


def largest_frame_id(session):
    return session.query("SELECT COALESCE(MAX(frame_id), 0) FROM frames")[0][0]


def session_ids(session):
    return {row[0] for row in session.query("SELECT session_id FROM sessions")}


def first_frame_of(session, session_id):
    return session.query("SELECT MIN(frame_id) FROM frames WHERE session_id = ?", (session_id,))[0][0]


def window_of(session, process):
    def find():
        if process.poll() is not None:
            raise harness.CaseFailure("kova exited with %d: %s" % (process.returncode, session.read_output("stderr")))
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(process.pid),
                                "--name", "^KOVA$"], env=session.environment(), capture_output=True, timeout=10)
        ids = found.stdout.decode().split()
        return int(ids[0]) if ids else None
    return harness.wait_until(find, 30, interval=0.05, what="the KOVA window")


def kill_while_answering(session, process, rng):
    """Presses Space a few times and kills the process at a random moment meanwhile."""
    window = window_of(session, process)
    presses = ["space"] * rng.randint(1, 6)
    typing = subprocess.Popen(["xdotool", "windowfocus", "--sync", str(window), "key", "--delay",
                               str(rng.randint(5, 60)), *presses],
                              env=session.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(rng.uniform(0.0, 0.4))
    os.kill(process.pid, signal.SIGKILL)
    typing.wait(timeout=10)


def expect_sound_folder(session, kill):
    expect(session.query("PRAGMA integrity_check") == [("ok",)], "kill %d: integrity check failed" % kill)
    session.expect_key_unwraps()
    for (key,) in session.query("SELECT key FROM blobs"):
        session.artefact(key)


def expect_numbered_on(session, before, largest):
    """The run that followed has numbered its first logged frame after `largest`."""
    for session_id in session_ids(session) - before:
        first = first_frame_of(session, session_id)
        expect(first is None or first == largest + 1,
               "a start after frame %d numbered its first frame %r" % (largest, first))


def kills_at_random_moments_leave_a_sound_folder(session):
    rng = random.Random(SEED)
    session.grant_consent_before_start()
    answered = 0
    for kill in range(KILLS):
        before, largest = session_ids(session), largest_frame_id(session)
        process = session.launch()
        if rng.random() < STARTUP_KILLS:
            time.sleep(rng.uniform(0.0, 0.3))
            os.kill(process.pid, signal.SIGKILL)
        else:
            # With consent the first frame is logged during start-up.
            harness.wait_until(lambda: session_ids(session) - before and largest_frame_id(session) > largest,
                               30, what="the first frame row of run %d" % kill)
            kill_while_answering(session, process, rng)
            answered += 1
        process.wait(timeout=10)
        expect_sound_folder(session, kill)
        expect_numbered_on(session, before, largest)

    # A last, clean run continues the numbering and closes its session.
    before, largest = session_ids(session), largest_frame_id(session)
    app = session.start()
    harness.wait_until(lambda: session_ids(session) - before, 30, what="the last session row")
    expect(app.close() == 0, "exit status of the last run is not 0")
    expect_numbered_on(session, before, largest)
    expect(answered > 0 and session.query("SELECT COUNT(*) FROM events")[0][0] > 0, "no answer was ever logged")
    expect_sound_folder(session, KILLS)


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [kills_at_random_moments_leave_a_sound_folder]))
