"""Another program holding the database's write lock: the window keeps drawing and
answering, every answer reaches the database once the lock goes, and start-up and
closing with a locked database stay prompt."""

import os
import sqlite3
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

# How long the other program holds the lock; KOVA_E2E_LOCK_SECONDS makes a longer one.
LOCK_SECONDS = float(os.environ.get("KOVA_E2E_LOCK_SECONDS", "10"))


def hold_write_lock(database):
    """A connection of another program holding the write lock, as the sqlite3 shell's
    BEGIN EXCLUSIVE does."""
    other = sqlite3.connect(database, isolation_level=None, timeout=5)
    other.execute("BEGIN EXCLUSIVE")
    other.execute("INSERT OR REPLACE INTO meta(k, v) VALUES('held', '1')")
    return other


def answers_wait_out_a_held_lock(session):
    session.grant_consent_before_start()
    app = session.start()
    app.key("space")
    time.sleep(0.5)
    before = session.query("SELECT count(*) FROM events")[0][0]

    other = hold_write_lock(session.database)
    pictures, pressed_at = [], []
    end = time.monotonic() + LOCK_SECONDS
    while time.monotonic() < end:
        pressed_at.append(time.time() * 1000)
        app.key("space")
        pictures.append(app.screenshot().rgb)
        time.sleep(0.5)
    during = session.query("SELECT count(*) FROM events")[0][0]
    other.execute("ROLLBACK")
    other.close()
    time.sleep(1)

    expect(during == before, "events were written through the lock: %d, then %d" % (before, during))
    expect(len(set(pictures)) == len(pictures), "the picture did not change between answers under the lock")
    likes = session.query("SELECT ts, rt_ms FROM events WHERE kind='like' ORDER BY event_id")
    expect(len(likes) == 1 + len(pressed_at), "%d likes stored of %d given" % (len(likes), 1 + len(pressed_at)))
    stamps = [ts for ts, _ in likes]
    expect(stamps == sorted(stamps), "likes out of order: %r" % stamps)
    # Each like keeps the time it was given at, not the time it was written.
    lag = [ts - pressed for (ts, _), pressed in zip(likes[1:], pressed_at)]
    expect(all(-50 < each < 1000 for each in lag), "likes stored with times away from their presses: %r" % lag)
    frames = session.query("SELECT frame_id FROM frames ORDER BY frame_id")
    expect(len(frames) >= len(likes), "%d frame rows for %d likes" % (len(frames), len(likes)))
    sys.stderr.write("under a %.0f s lock: largest lag from a press to its like %.0f ms\n" % (LOCK_SECONDS, max(lag)))
    expect(app.close() == 0, "exit status is not 0")
    expect(session.query("SELECT count(*) FROM sessions WHERE ended_at IS NULL") == [(0,)], "session not ended")


def start_and_close_promptly_with_a_locked_database(session):
    session.grant_consent_before_start()
    first = session.start()
    expect(first.close() == 0, "exit status of the first run is not 0")

    other = hold_write_lock(session.database)
    try:
        started = time.monotonic()
        app = session.start()
        shown = time.monotonic() - started
        closing = time.monotonic()
        status = app.close(timeout=10)
        closed = time.monotonic() - closing
    finally:
        other.execute("ROLLBACK")
        other.close()
    sys.stderr.write("with a locked database: window after %.2f s, closed %.2f s after the request\n"
                     % (shown, closed))
    expect(status == 0, "exit status is not 0")
    expect(shown < 3, "the window took %.1f s to show" % shown)
    expect(closed < 2, "closing took %.1f s" % closed)
    expect(session.query("PRAGMA integrity_check") == [("ok",)], "integrity check failed")


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        answers_wait_out_a_held_lock,
        start_and_close_promptly_with_a_locked_database,
    ]))
