#!/bin/sh
# Runs one real-window test file with node's test runner, under a private Xvfb when no display is set.
#   tests/window/run-window.sh tests/window/boot.test.mjs
set -eu
export NO_AT_BRIDGE=1
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" node --test --test-reporter=tap "$@"
fi
exec node --test --test-reporter=tap "$@"
