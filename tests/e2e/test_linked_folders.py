"""The links users keep above the data folder in the real binary: a data folder moved
to another disk and linked back, a linked ~/.local/share (as dotfile managers make) and
a home folder reached through a link. Each run stores every like in the real folder."""

import os
import stat
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402


def move_and_link(folder, to):
    """Moves `folder` (made when missing) to `to` and leaves a link to it in its place."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    os.makedirs(os.path.dirname(to), exist_ok=True)
    os.rename(folder, to)
    os.symlink(to, folder)


def likes_are_stored_through(session, real_data_dir):
    session.grant_consent_before_start()
    app = session.start()
    for _ in range(3):
        app.key("space")
        time.sleep(0.3)
    expect(app.close() == 0, "exit status is not 0")
    database = os.path.join(real_data_dir, "kova.sqlite3")
    expect(stat.S_ISREG(os.lstat(database).st_mode), "no database in the real folder %s" % real_data_dir)
    likes = session.query("SELECT count(*) FROM events WHERE kind = 'like'")[0][0]
    expect(likes == 3, "%d likes stored of 3 given" % likes)
    ended = session.query("SELECT count(*) FROM sessions WHERE ended_at IS NOT NULL")[0][0]
    expect(ended == 1, "%d sessions ended, 1 expected" % ended)
    session.expect_key_unwraps()


def a_linked_data_folder(session):
    real = os.path.join(session.root, "disk", "KOVA")
    move_and_link(session.data_dir, real)
    likes_are_stored_through(session, real)
    expect(os.path.islink(session.data_dir), "the link to the data folder was replaced")


def a_linked_share_folder(session):
    real = os.path.join(session.root, "dotfiles", "share")
    move_and_link(session.data_home, real)
    likes_are_stored_through(session, os.path.join(real, "KOVA"))


def a_home_reached_through_a_link(session):
    real = os.path.join(session.root, "export", "home")
    move_and_link(session.home, real)
    likes_are_stored_through(session, os.path.join(real, ".local", "share", "KOVA"))


if __name__ == "__main__":
    sys.exit(harness.run_cases(harness.main_usage(), [
        a_linked_data_folder,
        a_linked_share_folder,
        a_home_reached_through_a_link,
    ]))
