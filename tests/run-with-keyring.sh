#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring and temporary
# HOME and XDG folders, so tests touch neither the user's keyring nor their files.
#   tests/run-with-keyring.sh ctest --test-dir build -L unit
set -eu
[ "$#" -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallowmere-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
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
