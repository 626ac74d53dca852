#!/bin/sh
# Builds the update packages of the tests into OUT (never committed): stub installs of Tallowmere
# packed as tar.gz and signed with the committed test-only keys. The stub program writes its
# version and its arguments, one a line, to $UPDATE_MARKER (all at once).
#   make-package.sh OUT [VERSION]
set -eu
out=$1
version=${2:-0.1.25}
keys=$(cd "$(dirname "$0")/keys" && pwd)
rm -rf "$out"
mkdir -p "$out"
cd "$out"

stub() { # DIR VERSION
    mkdir -p "$1/_up_/.bundle-resources"
    # Written beside and renamed, so a reader never sees half of it.
    printf '#!/bin/sh\n{ echo %s; for a in "$@"; do echo "$a"; done; } > "$UPDATE_MARKER.part"\nmv "$UPDATE_MARKER.part" "$UPDATE_MARKER"\n' "$2" > "$1/tallowmere"
    chmod 755 "$1/tallowmere"
    : > "$1/.tallowmere-install"
    echo '// stand-in of the agent worker' > "$1/_up_/.bundle-resources/agent-worker.js"
}

pack() { # DIR PACKAGE
    tar --create --gzip --file="$2" --directory="$1" --owner=0 --group=0 .
}

sign() { # PACKAGE SIGNATURE KEY COMMENT [legacy]
    minisign -S -s "$keys/$3.key" -m "$1" -x "$2" -t "$4" ${5:+-l} >/dev/null
}

comment="tallowmere $version linux x86_64"

stub good "$version"
# Incompressible padding, so the download spans several progress pieces.
head -c 200000 /dev/urandom > good/_up_/padding.bin
pack good good.tar.gz
sign good.tar.gz good.minisig test "$comment"
sign good.tar.gz old-version.minisig test "tallowmere 0.1.20 linux x86_64"
sign good.tar.gz other-key.minisig other "$comment"
sign good.tar.gz legacy.minisig test "$comment" legacy

stub symlink "$version"
ln -s /etc/passwd symlink/passwd
pack symlink symlink.tar.gz
sign symlink.tar.gz symlink.minisig test "$comment"

stub no-program "$version"
rm no-program/tallowmere
pack no-program no-program.tar.gz
sign no-program.tar.gz no-program.minisig test "$comment"

# The install the tests start from: the running version, as `cmake --install` would lay it out.
stub installed 0.1.24
rm -rf good symlink no-program
