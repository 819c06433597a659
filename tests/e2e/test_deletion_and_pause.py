"""Delete Local Data and Pause in the real binary while another program holds the
database: a backup tool's open read during a deletion, and a write lock while answers
wait to be written. Nothing is lost silently and nothing is written after a deletion."""

import os
import sqlite3
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

# Controls of the Consent section once learning is on (window coordinates).
PAUSE = (30, 243)
DELETE_DATA = (63, 284)
CONFIRM_DELETE = (40, 284)
# The same controls a little aside: the pointer must move for a second click to be
# seen at the same control.
PAUSE_AGAIN = (33, 243)
CONFIRM_DELETE_AGAIN = (43, 284)
TABLES = ("sessions", "frames", "events", "blobs", "consent")


def click(app, point):
    app.click(*point)
    # Longer than a double click: a control that appears under the pointer ignores a
    # click that could be the second half of one.
    time.sleep(0.6)


def likes(app, count):
    for _ in range(count):
        app.key("space")
        time.sleep(0.3)


def stored_likes(session):
    return session.query("SELECT count(*) FROM events WHERE kind = 'like'")[0][0]


def hold_write_lock(database):
    other = sqlite3.connect(database, isolation_level=None, timeout=5)
    other.execute("BEGIN EXCLUSIVE")
    other.execute("INSERT OR REPLACE INTO meta(k, v) VALUES('held', '1')")
    return other


def expect_empty(session, when):
    for table in TABLES:
        count = session.query("SELECT count(*) FROM %s" % table)[0][0]
        expect(count == 0, "%s: %d rows in %s" % (when, count, table))


def a_deletion_under_a_live_reader(session):
    session.grant_consent_before_start()
    app = session.start()
    likes(app, 3)
    latents = [row[0] for row in session.query("SELECT latent FROM frames")]
    expect(latents, "no frame rows before the deletion")
    reader = sqlite3.connect("file:%s?mode=ro" % session.database, uri=True, isolation_level=None)
    reader.execute("BEGIN")
    reader.execute("SELECT count(*) FROM frames").fetchall()

    click(app, DELETE_DATA)
    click(app, CONFIRM_DELETE)
    expect_empty(session, "after the deletion")
    likes(app, 3)
    time.sleep(0.5)
    expect_empty(session, "after likes following the deletion")

    reader.execute("COMMIT")
    reader.close()
    time.sleep(0.5)
    # Cleared from the disk while the program still runs.
    for name in ("kova.sqlite3", "kova.sqlite3-wal"):
        with open(os.path.join(session.data_dir, name), "rb") as f:
            content = f.read()
        kept = [text for text in latents if text.encode() in content]
        expect(not kept, "%d of %d deleted latent texts still in %s" % (len(kept), len(latents), name))
    expect(app.close() == 0, "exit status is not 0")
    expect_empty(session, "after closing")


def a_pause_while_answers_wait(session):
    session.grant_consent_before_start()
    app = session.start()
    likes(app, 1)
    other = hold_write_lock(session.database)
    likes(app, 2)
    click(app, PAUSE)  # the two likes cannot be written: learning stays on
    other.execute("ROLLBACK")
    other.close()
    time.sleep(0.5)
    expect(stored_likes(session) == 3, "%d likes stored of 3 given before the pause" % stored_likes(session))
    click(app, PAUSE_AGAIN)
    expect(session.query("SELECT granted FROM consent") == [(0,)], "consent was not withdrawn")
    likes(app, 2)
    expect(app.close() == 0, "exit status is not 0")
    expect(stored_likes(session) == 3, "%d likes stored: likes after the pause were written" % stored_likes(session))


def a_deletion_while_answers_wait(session):
    session.grant_consent_before_start()
    app = session.start()
    likes(app, 1)
    other = hold_write_lock(session.database)
    likes(app, 2)
    click(app, DELETE_DATA)
    click(app, CONFIRM_DELETE)  # refused under the lock: nothing is deleted
    other.execute("ROLLBACK")
    other.close()
    time.sleep(0.5)
    expect(stored_likes(session) == 3, "%d likes stored of 3 given before the deletion" % stored_likes(session))
    sessions = session.query("SELECT count(*) FROM sessions")[0][0]
    expect(sessions == 1 and session.query("SELECT granted FROM consent") == [(1,)],
           "the likes were stored without their session or consent row")
    click(app, CONFIRM_DELETE_AGAIN)  # the confirmation is still showing
    expect_empty(session, "after the deletion")
    likes(app, 2)
    expect(app.close() == 0, "exit status is not 0")
    expect_empty(session, "after closing")


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        a_deletion_under_a_live_reader,
        a_pause_while_answers_wait,
        a_deletion_while_answers_wait,
    ]))
