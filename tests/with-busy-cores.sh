#!/bin/sh
# Runs a command beside N busy loops, to check that the tests hold on a loaded machine; the loops
# end with the command, and after two hours at the latest.
#   tests/with-busy-cores.sh 8 ./scripts/test
set -eu
[ "$#" -ge 2 ] || { echo "usage: $0 LOOPS COMMAND [ARG...]" >&2; exit 2; }
loops=$1
shift
pids=""
stop_loops() {
    [ -n "$pids" ] && kill $pids 2>/dev/null || true
}
trap stop_loops EXIT
trap 'exit 143' INT TERM
i=0
while [ "$i" -lt "$loops" ]; do
    timeout 7200 sh -c 'while :; do :; done' &
    pids="$pids $!"
    i=$((i + 1))
done
status=0
"$@" || status=$?
exit "$status"
