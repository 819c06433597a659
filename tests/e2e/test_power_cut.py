"""Power cuts at seeded random moments of a real session: the first start (key and
account key made), enabling learning, answers, a normal close, a second start with
answers, and a kill. Every file change the program makes is recorded by the shim in
$KOVA_E2E_SHIM; for each cut the disk is rebuilt as a power cut at that moment would
leave it (only synced data kept, see power_cut.py) and checked: the database passes its
integrity check, the key unwraps, every sealed artefact opens, nothing appears that the
program had not written, and every row written before the latest sync of the database
or its log is still there.

$KOVA_POWER_CUTS sets the number of cuts (default 40), $KOVA_POWER_CUT_ANSWERS the
answers of each run (default 12) and $KOVA_POWER_CUT_SEED the seed; the script prints
the figures."""

import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
import power_cut  # noqa: E402
from harness import expect  # noqa: E402

SEED = int(os.environ.get("KOVA_POWER_CUT_SEED", "18"))
CUTS = int(os.environ.get("KOVA_POWER_CUTS", "40"))
ANSWERS = int(os.environ.get("KOVA_POWER_CUT_ANSWERS", "12"))
ENABLE_LEARNING = (75, 243)
TABLES = {
    "frames": "SELECT frame_id, session_id, ts, latent FROM frames",
    "events": "SELECT event_id, session_id, frame_id, ts, kind FROM events",
    "sessions": "SELECT session_id, started_at FROM sessions",
}


def recorded_environment(session, log):
    env = session.environment()
    env.update(LD_PRELOAD=os.environ["KOVA_E2E_SHIM"], KOVA_SHIM_ROOT=session.home, KOVA_SHIM_LOG=log)
    return env


def answer(app, count):
    for _ in range(count):
        app.key("space")
        time.sleep(0.25)


def record_a_session(session, log):
    env = recorded_environment(session, log)
    first = session.start(env=env)
    first.click(*ENABLE_LEARNING)
    harness.wait_until(lambda: session.query("SELECT granted FROM consent") == [(1,)], 10, what="consent")
    answer(first, ANSWERS)
    expect(first.close() == 0, "the first run did not exit cleanly")
    second = session.start(env=env)
    answer(second, ANSWERS)
    os.kill(second.process.pid, signal.SIGKILL)
    second.wait()


def rows(home):
    """The rows of each table in the rebuilt home's database, and its integrity check
    verdict (None without a database)."""
    db = os.path.join(home, ".local", "share", "KOVA", "kova.sqlite3")
    if not os.path.exists(db):
        return {table: set() for table in TABLES}, None
    connection = sqlite3.connect(db)
    try:
        verdict = connection.execute("PRAGMA integrity_check").fetchall()
        found = {}
        for table, sql in TABLES.items():
            try:
                found[table] = set(connection.execute(sql).fetchall())
            except sqlite3.OperationalError:  # the schema itself was not durable yet
                found[table] = set()
        try:
            blobs = [key for (key,) in connection.execute("SELECT key FROM blobs")]
        except sqlite3.OperationalError:
            blobs = []
    except sqlite3.DatabaseError as error:
        return {table: set() for table in TABLES}, str(error)
    finally:
        connection.close()
    found["blobs"] = blobs
    return found, verdict


def inspect(home, *arguments):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "XDG_CONFIG_HOME": os.path.join(home, ".config")}
    return subprocess.run([os.environ["KOVA_E2E_INSPECT"], os.path.join(home, ".local", "share", "KOVA"), *arguments],
                          env=env, capture_output=True, timeout=30)


def check_cut(home, lower, upper, cut):
    """The checks on one rebuilt disk; the number of rows lost."""
    found, verdict = rows(home)
    expect(verdict in (None, [("ok",)]), "cut %d: integrity check says %r" % (cut, verdict))
    key_file = os.path.join(home, ".local", "share", "KOVA", "kova.key")
    if os.path.exists(key_file):
        done = inspect(home)
        expect(done.returncode == 0, "cut %d: kova.key does not unwrap: %s" % (cut, done.stderr.decode().strip()))
    for key in found.get("blobs", []):
        done = inspect(home, key)
        expect(done.returncode == 0, "cut %d: artefact %s does not open: %s" % (cut, key, done.stderr.decode().strip()))
    lost = 0
    for table in TABLES:
        missing = lower[table] - found[table]
        expect(not missing, "cut %d: %d %s rows written before the last sync are gone" % (cut, len(missing), table))
        invented = found[table] - upper[table]
        expect(not invented, "cut %d: %d %s rows the program never wrote" % (cut, len(invented), table))
        lost += len(upper[table] - found[table])
    return lost


def power_cuts_at_random_moments_leave_a_sound_folder(session):
    log = os.path.join(session.root, "file-ops.log")
    record_a_session(session, log)
    records = power_cut.read_records(log)
    database = power_cut.inodes_named(records, ("/kova.sqlite3", "/kova.sqlite3-wal"))
    syncs = power_cut.sync_points(records, database)
    cuts = sorted(random.Random(SEED).sample(range(1, len(records) + 1), min(CUTS, len(records))))

    # The pictures needed, by the number of records applied: the cut itself (durable and
    # as written) and the state just after the latest sync of the database before it.
    wanted = {}
    for cut in cuts:
        wanted.setdefault(cut, set()).update({"durable", "current"})
        before = [i for i in syncs if i < cut]
        wanted.setdefault(before[-1] + 1 if before else 0, set()).add("current")

    work = tempfile.mkdtemp(prefix="kova-cut-", dir=session.root)
    disk = power_cut.Disk(session.home)
    pictures = {}

    def lay_out(applied):
        for kind in sorted(wanted.get(applied, ())):
            folder = os.path.join(work, "%d-%s" % (applied, kind))
            disk.lay_out(folder, durable=(kind == "durable"))
            pictures[(applied, kind)] = folder

    lay_out(0)
    for index, record in enumerate(records):
        disk.apply(record)
        lay_out(index + 1)

    lost_counts = []
    with_database = 0
    for cut in cuts:
        before = [i for i in syncs if i < cut]
        lower, _ = rows(pictures[(before[-1] + 1 if before else 0, "current")])
        upper, _ = rows(pictures[(cut, "current")])
        durable = pictures[(cut, "durable")]
        with_database += os.path.exists(os.path.join(durable, ".local", "share", "KOVA", "kova.sqlite3"))
        lost_counts.append(check_cut(durable, lower, upper, cut))
    shutil.rmtree(work, ignore_errors=True)
    print("%d records, %d syncs of the database or its log, %d cuts (%d with a database): 0 failed; rows lost "
          "per cut: at most %d, %.1f on average" % (len(records), len(syncs), len(cuts), with_database,
                                                   max(lost_counts), sum(lost_counts) / len(lost_counts)), flush=True)


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [power_cuts_at_random_moments_leave_a_sound_folder]))
