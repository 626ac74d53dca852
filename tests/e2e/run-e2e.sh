#!/bin/sh
# Runs one end-to-end test file with node's test runner, under a private Xvfb when no display is set.
#   tests/e2e/run-e2e.sh tests/e2e/boot.test.mjs
set -eu
export NO_AT_BRIDGE=1
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" node --test --test-reporter=tap "$@"
fi
exec node --test --test-reporter=tap "$@"
