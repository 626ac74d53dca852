# Shared set-up of scripts/run and scripts/test (sourced, not run). Each step does only what is
# missing, so a second run on a set-up machine costs a few seconds.

# Debian packages the build, the tests and the running program need.
TALLOWMERE_PACKAGES=(
    g++ make cmake pkg-config
    libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev libsecret-tools gnome-keyring
    dbus-user-session dbus-x11 libglib2.0-bin
    libboost1.81-dev libboost-url1.81-dev libcurl4-openssl-dev libssl-dev openssl
    nlohmann-json3-dev libbrotli-dev libsqlite3-dev libicu-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth webkit2gtk-driver xdg-utils chromium python3-gi xclip minisign
)

setup_say() {
    printf '[setup] %s\n' "$*" >&2
}

# Runs a command as root: directly when we are root, through sudo otherwise (apt only).
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        setup_say "installing packages needs root or sudo: $*"
        return 1
    fi
}

install_missing_packages() {
    local installed missing=()
    # dpkg-query fails for packages it has never heard of; those are simply missing.
    installed=$({ dpkg-query -W -f='${Package} ${Status}\n' "${TALLOWMERE_PACKAGES[@]}" 2>/dev/null || true; } \
        | awk '$NF == "installed" { print $1 }')
    for package in "${TALLOWMERE_PACKAGES[@]}"; do
        if ! grep -qxF -- "$package" <<<"$installed"; then
            missing+=("$package")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    setup_say "installing ${missing[*]}"
    # Boost 1.81 replaces the default 1.74 headers; apt removes those as part of this install.
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

require_node() {
    # Node.js 20 and npm come with the machine; Debian's npm would replace them with older ones.
    if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
        setup_say "Node.js 20 with npm is needed on PATH"
        return 1
    fi
}

# npm ci in each folder with a lock file, when its node_modules is missing or older than the lock.
install_node_modules() {
    require_node
    local folder
    for folder in ui tests/window; do
        [ -f "$folder/package-lock.json" ] || continue
        if [ -f "$folder/node_modules/.package-lock.json" ] \
            && [ ! "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]; then
            continue
        fi
        setup_say "npm ci in $folder"
        (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
    done
}

# configure_build DIR HOOKS: configures DIR unless it is already configured the same way (a
# configured folder re-runs CMake by itself when a CMake file changes). Test builds verify updates
# against the committed test key, so the fake update server's packages are the only ones they accept.
configure_build() {
    local dir=$1 hooks=$2 build_type=Release pubkey=""
    # Test builds keep assertions on (tests rely on them) and compile fastest unoptimised.
    if [ "$hooks" = ON ]; then
        build_type=Debug
        pubkey=$(base64 -w0 tests/fakes/update/keys/test.pub)
    fi
    if [ -f "$dir/CMakeCache.txt" ] \
        && grep -qx "TALLOWMERE_TEST_HOOKS:BOOL=$hooks" "$dir/CMakeCache.txt" \
        && grep -qx "CMAKE_BUILD_TYPE:STRING=$build_type" "$dir/CMakeCache.txt" \
        && grep -qx "TALLOWMERE_UPDATE_PUBKEY:STRING=$pubkey" "$dir/CMakeCache.txt"; then
        return 0
    fi
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$build_type" -DTALLOWMERE_TEST_HOOKS="$hooks" \
        -DTALLOWMERE_UPDATE_PUBKEY="$pubkey"
}

build_jobs() {
    nproc 2>/dev/null || echo 2
}
