# Sourced by ./run and ./test: installs what a fresh machine lacks and
# configures and builds the project in the given folder.

# What building and starting one program needs (./run). CMake's configure
# looks for GoogleTest, so it is among them; the rest of the list below
# serves the tests, benchmarks and fuzzing.
run_packages=(cmake ninja-build g++ libncurses-dev libgtest-dev libgmock-dev)

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev
          tmux xxd clang clang-format libclang-rt-14-dev time dosbox mtools dosfstools nodejs chromium)

# The npm packages of the second DOS (DOSBox-X in WebAssembly, run in node)
# and of the browser tests, pinned; installed into the build, never committed.
node_packages=(emulators@8.4.2 playwright-core@1.66.1)

# ensure_node_packages DIR: DIR/node_modules holds the pinned packages.
ensure_node_packages() {
    local dir=$1 stamp="$1/node_modules/.pinned"
    [ "$(cat "$stamp" 2>/dev/null)" = "${node_packages[*]}" ] && return 0
    mkdir -p "$dir"
    [ -f "$dir/package.json" ] || echo '{"private": true}' >"$dir/package.json"
    npm install --prefix "$dir" --no-audit --no-fund --loglevel=error "${node_packages[@]}" >&2
    echo "${node_packages[*]}" >"$stamp"
}

# ensure_packages [PACKAGE...]: the Debian packages given, or without any
# every package the tests need, installed where missing.
ensure_packages() {
    local missing=() wanted=("$@")
    [ $# -gt 0 ] || wanted=("${packages[@]}")
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ $# -eq 0 ]; then
        command -v npm >/dev/null 2>&1 || missing+=(npm)
    fi
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (install them as root: apt-get install ${missing[*]})" >&2
        exit 1
    fi
    echo "installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq "${missing[@]}" >&2
}

# build DIR [cmake options...] (JOBS=N: at most N jobs at once)
build() {
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    fi
    ninja -C "$dir" ${JOBS:+-j "$JOBS"} >&2
}

# build_target DIR TARGET [cmake options...]: only TARGET and what it
# needs, configure and build shown on standard error as they go.
build_target() {
    local dir=$1 target=$2
    shift 2
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja "$@" >&2
    fi
    ninja -C "$dir" "$target" >&2
}
