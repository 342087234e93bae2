#!/usr/bin/env bash
# scripts/differential.sh [SEEDS [FIRST [PROGRAM]]]: a campaign of generated
# cases, seeds FIRST (default 1) to FIRST + SEEDS - 1 (default 1000) of
# PROGRAM (subdirs, hexconv, ramixout; default all three), each run on the
# emulation and in DOSBox and compared. Builds first; prints every
# difference with its seed and a reproduction, the counts and the time;
# exits 1 when a case differs.
set -euo pipefail
cd "$(dirname "$0")/.."
seeds=${1:-1000}
first=${2:-1}
program=${3:-all}
source scripts/setup.sh
ensure_packages
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec build/bin/differential "$program" "$first" "$seeds"
