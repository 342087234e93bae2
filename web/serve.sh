#!/usr/bin/env bash
# ./run web [PORT]: builds the three .COM files and nothing else, installs
# the emulator's npm package into the build, and serves the page on
# 127.0.0.1:PORT (8000 by default; 0 takes a free port) until interrupted.
# The build says nothing unless it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8000}
source scripts/setup.sh
log=$(mktemp "${TMPDIR:-/tmp}/web-build.XXXXXX")
if ! (ensure_packages && ensure_node_packages build/node &&
      { [ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; } &&
      ninja -C build hexconv_com ramixout_com subdirs_com) >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi
rm -f "$log"
exec node web/serve.mjs --build build --port "$port"
