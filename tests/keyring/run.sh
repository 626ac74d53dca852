#!/bin/sh
# The agent store's data key under a real Secret Service, in a private D-Bus session with its own
# gnome-keyring and temporary home (tests/run-with-keyring.sh, never the user's):
#   1. no entry: the first load makes the key and stores 44 characters of base64;
#   2. a second process reads the same key back (the same account key);
#   3. with the login collection locked, the load fails and the stored key is left as it was.
#   tests/keyring/run.sh build/tests/keyring/agent_key_probe
# Exits 77 (skipped) when the session tools are missing.
set -eu
probe=${1:?usage: $0 PATH_TO_agent_key_probe}
for tool in dbus-run-session gnome-keyring-daemon secret-tool gdbus; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

# The private session is tests/run-with-keyring.sh's. Without a display the keyring cannot start an
# unlock prompt, which would wait for ever.
exec env -u DISPLAY -u WAYLAND_DISPLAY sh "$(dirname "$0")/../run-with-keyring.sh" sh -eu -c '
    probe=$1
    lookup() { secret-tool lookup service com.brambleworks.inbox username agent_config_db_key_v1 || true; }
    fail() { echo "FAILED: $*"; exit 1; }

    [ -z "$(lookup)" ] || fail "the fresh keyring already holds a data key"
    first=$(timeout 60 "$probe" gmail:a@example.com) || fail "first load: $first"
    stored=$(lookup)
    [ "${#stored}" -eq 44 ] || fail "stored key is ${#stored} characters, not 44"
    echo "ok 1 - missing key created and stored (44 characters)"

    second=$(timeout 60 "$probe" gmail:a@example.com) || fail "second load: $second"
    [ "$first" = "$second" ] || fail "a second process derived $second, the first $first"
    [ "$(lookup)" = "$stored" ] || fail "the second process replaced the stored key"
    echo "ok 2 - a second process derives the same account key"

    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
        --method org.freedesktop.Secret.Service.Lock "[\"/org/freedesktop/secrets/collection/login\"]" >/dev/null
    if locked=$(timeout 60 "$probe" gmail:a@example.com); then fail "a locked keyring still gave a key: $locked"; fi
    case "$locked" in "error: "*) ;; *) fail "unexpected output: $locked" ;; esac
    # A lookup of a locked item answers nothing: start the daemon afresh from its keyring file,
    # unlocked with the password run-with-keyring.sh gave it, and compare what the file holds.
    printf pw | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null
    now=""
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        now=$(lookup)
        [ -n "$now" ] && break
        sleep 0.5
    done
    [ "$now" = "$stored" ] || fail "the locked load changed the stored key"
    echo "ok 3 - locked keyring: $locked; the stored key is unchanged"
' sh "$probe"
