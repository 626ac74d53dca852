#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring and temporary
# HOME and XDG folders, so tests touch neither the user's keyring nor their files.
#   tests/run-with-keyring.sh ctest --test-dir build -L unit
set -eu
[ "$#" -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallowmere-keyring.XXXXXX")
# The desktop portal that the web view starts may leave its document store mounted under the
# runtime folder; unmount it lazily, and never let the clean-up change the command's status.
clean_up() {
    for tool in fusermount3 fusermount; do
        command -v "$tool" >/dev/null 2>&1 && "$tool" -u -z "$scratch/runtime/doc" 2>/dev/null && break
    done
    rm -rf "$scratch" 2>/dev/null || true
}
trap clean_up EXIT
trap 'exit 143' INT TERM
export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_DATA_HOME/keyrings" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

status=0
dbus-run-session -- sh -c '
    eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    exec "$@"' sh "$@" || status=$?
exit "$status"
