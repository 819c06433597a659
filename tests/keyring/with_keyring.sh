#!/bin/sh
# Runs a command on a private session bus that has a GNOME Keyring of its own, its
# login collection made and unlocked with the test password "kova-test-password",
# kept in a temporary folder. The command's exit status is the answer.
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/kova-keyring-XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/runtime"
export KOVA_TEST_KEYRING_HOME="$dir/home" KOVA_TEST_KEYRING_RUNTIME="$dir/runtime" KOVA_TEST_KEYRING_PASSWORD=kova-test-password
exec dbus-run-session -- sh -c '
    # The keyring keeps its files in its own home, away from the homes the tests make.
    printf %s "$KOVA_TEST_KEYRING_PASSWORD" |
        HOME="$KOVA_TEST_KEYRING_HOME" XDG_DATA_HOME="$KOVA_TEST_KEYRING_HOME/data" XDG_RUNTIME_DIR="$KOVA_TEST_KEYRING_RUNTIME" \
        gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
    # The daemon answers before it owns its name on the bus: wait for that, so that
    # nothing starts a second one on demand.
    tries=0
    until gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "with_keyring.sh: the keyring did not start" >&2; exit 1; }
        sleep 0.05
    done
    exec "$@"' sh "$@"
