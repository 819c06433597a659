"""A run that ends at a bad moment: a kill while an export is written and while the
account key is first written leaves a temporary file, which the next start removes;
SIGHUP (the terminal went away) closes like a window close. The kills come from the
shim in $KOVA_E2E_SHIM, which kills the process just before it renames the finished
temporary file into place."""

import glob
import os
import signal
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

# With consent the first button reads "Pause" and "Export" lies here.
EXPORT = (75, 243)


def killed_before_renaming(session, pattern):
    env = session.environment()
    env.update(LD_PRELOAD=os.environ["KOVA_E2E_SHIM"], KOVA_SHIM_KILL_BEFORE_RENAME=pattern)
    return env


def readable_copies(folder, text):
    """Files under `folder`, other than the database and its log, that hold `text`."""
    found = []
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and not name.startswith("kova.sqlite3"):
            with open(path, "rb") as f:
                if text.encode() in f.read():
                    found.append(name)
    return found


def a_kill_during_export_leaves_nothing_after_the_next_start(session):
    session.grant_consent_before_start()
    app = session.start(env=killed_before_renaming(session, ".kova-export-"))
    for _ in range(3):
        app.key("space")
        time.sleep(0.2)
    (session_id,) = harness.wait_until(lambda: session.query("SELECT session_id FROM sessions"), 10,
                                       what="the session row")[0]
    app.click(*EXPORT)
    expect(app.wait(timeout=10) == -signal.SIGKILL, "the export was not interrupted")
    left = glob.glob(os.path.join(session.data_dir, ".kova-export-*.tmp"))
    expect(len(left) == 1 and readable_copies(session.data_dir, session_id),
           "the kill left no plain-text export behind: %r" % os.listdir(session.data_dir))

    again = session.start()
    expect(readable_copies(session.data_dir, session_id) == [],
           "after the next start the log is readable in %r" % readable_copies(session.data_dir, session_id))
    expect(again.close() == 0, "exit status is not 0")


def a_kill_during_the_first_account_key_write_is_cleaned_up(session):
    key_folder = os.path.join(session.config_home, "KOVA")
    process = session.launch(killed_before_renaming(session, "account-key."))
    expect(process.wait(timeout=30) == -signal.SIGKILL, "start-up did not reach the account key's rename")
    left = glob.glob(os.path.join(key_folder, "account-key.*.tmp"))
    expect(len(left) == 1 and os.path.getsize(left[0]) == 32, "no raw account key left: %r" % os.listdir(key_folder))

    app = session.start()
    expect(sorted(os.listdir(key_folder)) == ["account-key"], "account key folder holds %r" % os.listdir(key_folder))
    session.expect_key_unwraps()
    expect(app.close() == 0, "exit status is not 0")


def sighup_closes_the_session_like_a_window_close(session):
    session.grant_consent_before_start()
    app = session.start()
    app.key("space")
    harness.wait_until(lambda: session.query("SELECT COUNT(*) FROM events")[0][0] >= 1, 10, what="the like")
    os.kill(app.process.pid, signal.SIGHUP)
    expect(app.wait(timeout=10) == 0, "exit status after SIGHUP is not 0")
    ended = session.query("SELECT ended_at FROM sessions")
    expect(len(ended) == 1 and ended[0][0] is not None, "session end after SIGHUP: %r" % ended)
    log = session.database + "-wal"
    expect(not os.path.exists(log) or os.path.getsize(log) == 0, "the log was not checkpointed at exit")
    expect(len(session.query("SELECT key FROM blobs")) == 3, "the models were not saved")


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        a_kill_during_export_leaves_nothing_after_the_next_start,
        a_kill_during_the_first_account_key_write_is_cleaned_up,
        sighup_closes_the_session_like_a_window_close,
    ]))
