"""The account key in the desktop's keyring, with the real binary: a private session
bus and GNOME Keyring per case (its login collection in the case's HOME), secret-tool
to look at the item as a viewer would."""

import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
import harness  # noqa: E402
from harness import expect  # noqa: E402


def account_key_file(session):
    return os.path.join(session.config_home, "KOVA", "account-key")


def record_file(session):
    return os.path.join(session.config_home, "KOVA", "account-key-in-keyring")


def keyring_key(session):
    done = session.secret_tool("lookup")
    return done.stdout.decode().strip() if done.returncode == 0 else None


def learn(session, likes=3):
    """A run with consent that answers `likes` times and closes; the model's count."""
    app = session.start()
    for _ in range(likes):
        app.key("space")
        time.sleep(0.3)
    expect(app.close() == 0, "exit status is not 0")


def stored_model(session):
    return session.query("SELECT value FROM blobs WHERE key='reward_model'")[0][0]


def files_under(folder):
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    yield path, f.read()


def a_first_start_keeps_the_key_in_the_keyring_and_nowhere_else(session):
    session.start_keyring()
    session.grant_consent_before_start()
    app = session.start()
    for _ in range(3):
        app.key("space")
        time.sleep(0.3)
    with open("/proc/%d/environ" % app.process.pid, "rb") as f:
        environment = f.read()
    expect(app.close() == 0, "exit status is not 0")

    expect(not os.path.exists(account_key_file(session)), "an account-key file was written")
    expect(os.path.exists(record_file(session)), "no record that the key is in the keyring")
    hex_key = keyring_key(session)
    expect(hex_key is not None and len(hex_key) == 64, "the keyring holds %r" % hex_key)
    # The keyring's key alone unwraps kova.key and opens the models.
    model = session.artefact_with_account_key("reward_model", hex_key)
    expect(model["n"] >= 3, "the model learned %d answers" % model["n"])
    # The key is in no file (the keyring's own is encrypted), the environment or a stream.
    raw = bytes.fromhex(hex_key)
    for path, content in files_under(session.root):
        expect(hex_key.encode() not in content and raw not in content, "the account key is in %s" % path)
    expect(hex_key.encode() not in environment and raw not in environment, "the account key is in the environment")
    for stream in ("stdout", "stderr"):
        expect(hex_key not in session.read_output(stream), "the account key is in %s" % stream)


def an_account_key_file_moves_into_a_keyring_that_appears_later(session):
    session.grant_consent_before_start()
    learn(session)
    with open(account_key_file(session), "rb") as f:
        file_key = f.read().hex()
    before = session.artefact("reward_model")

    session.start_keyring()
    app = session.start()
    expect(app.close() == 0, "exit status is not 0")
    expect(not os.path.exists(account_key_file(session)), "the account-key file is still there")
    expect(keyring_key(session) == file_key, "the keyring does not hold the file's key")
    expect(session.artefact_with_account_key("reward_model", file_key) == before, "the models sealed before do not open")


def kills_during_the_move_leave_the_same_key(session):
    strace = shutil.which("strace")
    expect(strace, "strace is not installed")
    session.grant_consent_before_start()
    learn(session)
    with open(account_key_file(session), "rb") as f:
        file_key = f.read().hex()
    before = session.artefact("reward_model")
    session.start_keyring()
    folder = os.path.join(session.config_home, "KOVA")
    # Killed at: reading the key file (nothing moved), writing the record (the keyring
    # holds the key), renaming the file away (recorded), removing it (renamed away).
    for path in ("account-key", "account-key-in-keyring.tmp", "account-key.moved"):
        target = os.path.join(folder, path)
        process = subprocess.Popen([strace, "-f", "-o", "/dev/null", "-P", target, "-e", "inject=all:signal=KILL:when=1",
                                    session.binary], env=session.environment(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        session.processes.append(process)
        process.wait(timeout=30)
        expect(process.returncode != 0, "the run to be killed at %s ended by itself" % path)
        app = session.start()
        expect(app.close() == 0, "exit status after a kill at %s is not 0" % path)
        expect(keyring_key(session) == file_key, "the keyring's key changed after a kill at %s" % path)
        expect(session.artefact_with_account_key("reward_model", file_key) == before,
               "the models do not open after a kill at %s" % path)
        expect(not os.path.exists(account_key_file(session)), "the key file is back after a kill at %s" % path)
        # Put the file back for the next kill point.
        session.secret_tool("clear")
        os.remove(record_file(session))
        with open(account_key_file(session), "wb") as f:
            os.fchmod(f.fileno(), 0o600)
            f.write(bytes.fromhex(file_key))


def a_locked_keyring_runs_without_encryption_until_it_is_unlocked(session):
    session.start_keyring()
    session.grant_consent_before_start()
    learn(session)
    learned = session.artefact("reward_model")["n"]
    sealed = stored_model(session)
    with open(os.path.join(session.data_dir, "kova.key"), "rb") as f:
        key_file = f.read()

    session.keyring("lock")
    started = time.monotonic()
    app = session.start()
    expect(time.monotonic() - started < 10, "the window waited for the keyring")
    app.key("space")
    time.sleep(0.5)
    expect(stored_model(session) == sealed, "a model was saved without the key")
    session.keyring("unlock")

    # The keyring is looked at again every second; once the key is back, a like saves.
    def saved_after_a_like():
        app.key("space")
        time.sleep(0.3)
        return stored_model(session) != sealed

    harness.wait_until(saved_after_a_like, 15, interval=0.2, what="a save once the keyring is unlocked")
    expect(app.close() == 0, "exit status is not 0")
    model = session.artefact("reward_model")
    expect(model["n"] > learned, "the model was not loaded once unlocked: n %d, stored %d" % (model["n"], learned))
    with open(os.path.join(session.data_dir, "kova.key"), "rb") as f:
        expect(f.read() == key_file, "kova.key changed")
    expect(not os.path.exists(account_key_file(session)), "an account-key file was written")


def a_keyring_without_the_key_makes_no_new_one(session):
    session.start_keyring()
    session.grant_consent_before_start()
    learn(session)
    sealed = stored_model(session)
    hex_key = keyring_key(session)
    session.secret_tool("clear")
    learn(session)
    expect(stored_model(session) == sealed, "the sealed model was replaced")
    expect(keyring_key(session) is None, "a new key was stored")
    expect(not os.path.exists(account_key_file(session)), "an account-key file was written")
    expect(session.artefact_with_account_key("reward_model", hex_key)["n"] >= 3, "the sealed model does not open")


def without_a_keyring_the_key_stays_in_its_file(session):
    # No bus at all, then a bus whose keyring is not running (and must not be started).
    session.grant_consent_before_start()
    learn(session)
    expect(os.path.exists(account_key_file(session)), "no account-key file without a bus")
    session.start_session_bus()
    learn(session)
    expect(os.path.exists(account_key_file(session)), "no account-key file without a keyring")
    expect(not os.path.exists(record_file(session)), "a record without a keyring")
    expect(not session.keyring_running(), "the program started the keyring")
    expect(session.artefact("reward_model")["n"] >= 6, "the model was not continued")


def a_copy_of_the_home_folder_does_not_open_the_models(session):
    session.start_keyring()
    session.grant_consent_before_start()
    learn(session)
    app = session.start()
    # The whole home, copied while the program runs.
    with harness.Session(session.binary) as copy:
        shutil.rmtree(copy.home)
        shutil.copytree(session.home, copy.home, symlinks=True)
        expect(app.close() == 0, "exit status is not 0")
        sealed = stored_model(copy)
        with open(os.path.join(copy.data_dir, "kova.key"), "rb") as f:
            key_file = f.read()
        # Without a keyring, then with the copied keyring opened by another password.
        for step in ("no keyring", "another password"):
            if step == "another password":
                copy.start_keyring(password="not-the-password")
            learn(copy)
            expect(stored_model(copy) == sealed, "the copy's models were replaced (%s)" % step)
            with open(os.path.join(copy.data_dir, "kova.key"), "rb") as f:
                expect(f.read() == key_file, "the copy's kova.key changed (%s)" % step)
            expect(not os.path.exists(account_key_file(copy)), "a new account key was made (%s)" % step)
            done = subprocess.run([os.environ["KOVA_E2E_INSPECT"], copy.data_dir, "reward_model"],
                                  env=copy.environment(display=False), capture_output=True, timeout=30)
            expect(done.returncode != 0, "the copy's models open (%s)" % step)


if __name__ == "__main__":
    sys.exit(harness.run_cases(sys.argv[1], [
        a_first_start_keeps_the_key_in_the_keyring_and_nowhere_else,
        an_account_key_file_moves_into_a_keyring_that_appears_later,
        kills_during_the_move_leave_the_same_key,
        a_locked_keyring_runs_without_encryption_until_it_is_unlocked,
        a_keyring_without_the_key_makes_no_new_one,
        without_a_keyring_the_key_stays_in_its_file,
        a_copy_of_the_home_folder_does_not_open_the_models,
    ]))
