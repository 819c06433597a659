#!/bin/sh
# Runs a command on a private session bus that has a GNOME Keyring of its own, its
# login collection made and unlocked with the test password "kova-test-password",
# kept in a temporary folder. The command's exit status is the answer; the keyring
# and the bus end with it.
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/kova-keyring-XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/runtime"
export KOVA_TEST_KEYRING_HOME="$dir/home" KOVA_TEST_KEYRING_RUNTIME="$dir/runtime"
export KOVA_TEST_KEYRING_PASSWORD=kova-test-password
dbus-run-session -- sh -c '
    # The keyring keeps its files in its own home, away from the homes the tests make.
    printf %s "$KOVA_TEST_KEYRING_PASSWORD" |
        HOME="$KOVA_TEST_KEYRING_HOME" XDG_DATA_HOME="$KOVA_TEST_KEYRING_HOME/data" \
        XDG_RUNTIME_DIR="$KOVA_TEST_KEYRING_RUNTIME" \
        gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring=$!
    trap "kill $keyring 2>/dev/null || true" EXIT
    # The daemon owns its name on the bus a moment after it starts: wait for that, so
    # that nothing starts a second one on demand.
    tries=0
    until gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "with_keyring.sh: the keyring did not start" >&2; exit 1; }
        sleep 0.05
    done
    "$@"' sh "$@"
