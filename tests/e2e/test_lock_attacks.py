"""One writer per data folder in the real binary, whatever is done to kova.lock: while
a first window runs, the lock file is renamed, replaced, made unreadable, given to
another owner, replaced by a hard link, a symbolic link, a folder or a FIFO, and
removed; after each a second window starts on the same folder and must write nothing.
A lock file that is unreadable or another account's before any window starts turns
storage off as well, while a file system without locks keeps it. The windows run as an
ordinary account, for which file modes and owners count (the tests themselves may run
as the superuser)."""

import os
import stat
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402

# The account the windows run as, and another account that owns what it must not open.
USER = (65534, 65534) if os.geteuid() == 0 else (os.geteuid(), os.getegid())
OTHER_OWNER = 0 if os.geteuid() == 0 else None


def lock_of(session):
    return os.path.join(session.data_dir, "kova.lock")


def clear(path):
    if os.path.isdir(path) and not os.path.islink(path):
        os.rmdir(path)
    elif os.path.lexists(path):
        os.unlink(path)


def a_plain_file(session, name, mode=0o600):
    path = os.path.join(session.root, name)
    with open(path, "w"):
        pass
    os.chmod(path, mode)
    os.chown(path, *session.user)
    return path


def renamed(session):
    os.rename(lock_of(session), lock_of(session) + ".old")


def replaced(session):
    fresh = a_plain_file(session, "fresh.lock")
    os.rename(fresh, lock_of(session))


def made_unreadable(session):
    if not os.path.lexists(lock_of(session)):
        replaced(session)
    os.chmod(lock_of(session), 0)


def given_to_another_owner(session):
    clear(lock_of(session))
    replaced(session)
    os.chown(lock_of(session), OTHER_OWNER, OTHER_OWNER)


def a_hard_link(session):
    clear(lock_of(session))
    os.link(a_plain_file(session, "other.lock"), lock_of(session))


def a_symbolic_link(session):
    clear(lock_of(session))
    os.symlink(a_plain_file(session, "target.lock"), lock_of(session))


def a_folder(session):
    clear(lock_of(session))
    os.mkdir(lock_of(session), 0o700)
    os.chown(lock_of(session), *session.user)


def a_fifo(session):
    clear(lock_of(session))
    os.mkfifo(lock_of(session), 0o600)
    os.chown(lock_of(session), *session.user)


def removed(session):
    clear(lock_of(session))


ATTACKS = [renamed, replaced, made_unreadable, given_to_another_owner, a_hard_link, a_symbolic_link, a_folder,
           a_fifo, removed]


def rows(session):
    return (session.query("SELECT session_id FROM sessions"),
            session.query("SELECT session_id, frame_id, kind FROM events ORDER BY event_id"))


def every_attack_on_the_lock_leaves_one_writer(session):
    session.run_as(*USER)
    session.grant_consent_before_start()
    first = session.start()
    harness.wait_until(lambda: session.query("SELECT session_id FROM sessions"), 20, what="the first session row")
    (first_session,) = session.query("SELECT session_id FROM sessions")[0]
    first.key("space")
    harness.wait_until(lambda: session.query("SELECT count(*) FROM events")[0][0] == 1, 10, what="the first like")
    likes = 1
    for attack in ATTACKS:
        if attack is given_to_another_owner and OTHER_OWNER is None:
            continue
        attack(session)
        second = session.start()
        for _ in range(2):
            second.key("space")
            time.sleep(0.2)
        first.key("space")
        likes += 1
        expect(second.close() == 0, "after %s: the second window's exit status is not 0" % attack.__name__)
        harness.wait_until(lambda: session.query("SELECT count(*) FROM events")[0][0] >= likes, 10,
                           what="the first window's like after %s" % attack.__name__)
        sessions, events = rows(session)
        expect(sessions == [(first_session,)], "after %s: sessions %r" % (attack.__name__, sessions))
        expect(all(each[0] == first_session for each in events) and len(events) == likes,
               "after %s: events %r, %d likes of the first window" % (attack.__name__, events, likes))
        sys.stderr.write("%s: the second window wrote nothing\n" % attack.__name__)
    expect(first.close() == 0, "the first window's exit status is not 0")
    expect(session.query("PRAGMA integrity_check") == [("ok",)], "integrity check failed")


def a_lock_file_that_cannot_be_opened_turns_storage_off(session):
    session.run_as(*USER)
    session.grant_consent_before_start()
    before = rows(session)
    plants = [made_unreadable] + ([given_to_another_owner] if OTHER_OWNER is not None else [])
    for plant in plants:
        plant(session)
        if plant is given_to_another_owner:
            os.chmod(lock_of(session), 0o600)
        app = session.start()
        app.key("space")
        time.sleep(0.5)
        expect(app.close() == 0, "with a lock file %s: exit status is not 0" % plant.__name__)
        expect(rows(session) == before, "with a lock file %s: rows were written" % plant.__name__)
        mode = stat.S_IMODE(os.lstat(lock_of(session)).st_mode)
        expect(mode in (0, 0o600), "the lock file's mode was changed to %o" % mode)


def a_file_system_without_locks_keeps_storage(session):
    """On a file system that has no locks (the shim in $KOVA_E2E_SHIM makes every flock
    fail as such a file system does) the window runs unlocked and stores its answers."""
    env = session.environment()
    env.update(LD_PRELOAD=os.environ["KOVA_E2E_SHIM"], KOVA_SHIM_NO_LOCKS="1")
    first = session.start(env=env)
    expect(first.close() == 0, "the run that creates the database did not exit cleanly")
    session.execute("INSERT INTO consent(id, granted, ts) VALUES (1, 1, 0)")
    app = session.start(env=env)
    for _ in range(2):
        app.key("space")
        time.sleep(0.3)
    expect(app.close() == 0, "exit status is not 0")
    likes = session.query("SELECT count(*) FROM events WHERE kind = 'like'")[0][0]
    expect(likes == 2, "%d likes stored of 2 given without locks" % likes)


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        every_attack_on_the_lock_leaves_one_writer,
        a_lock_file_that_cannot_be_opened_turns_storage_off,
        a_file_system_without_locks_keeps_storage,
    ]))
