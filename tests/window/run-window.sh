#!/bin/sh
# Runs one real-window test file with node's test runner in a keyring session of its own (a private
# D-Bus session with gnome-keyring, and fresh HOME and XDG folders), so that nothing one file signs
# in or stores is seen by another; under a private Xvfb when no display is set.
#   tests/window/run-window.sh tests/window/boot.test.mjs
set -eu
keyring="$(dirname "$0")/../run-with-keyring.sh"
export NO_AT_BRIDGE=1
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$keyring" node --test --test-reporter=tap "$@"
fi
exec "$keyring" node --test --test-reporter=tap "$@"
