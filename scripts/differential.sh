#!/usr/bin/env bash
# scripts/differential.sh [SEEDS [FIRST [PROGRAM]]]: a campaign of generated
# cases, seeds FIRST (default 1) to FIRST + SEEDS - 1 (default 1000) of
# PROGRAM (subdirs, hexconv, ramixout; default all three), each run on the
# emulation and in DOSBox and compared. Builds first; prints every
# difference with its seed and a reproduction, reduced to the fewest
# entries that still differ (DIFFERENTIAL_REDUCE= empty to skip that), the
# counts and the time; exits 1 when a case differs. DIFFERENTIAL_JOBS
# DOSBox starts run at once (default 3). DIFFERENTIAL_EMULATOR=dosbox-x
# judges by DOSBox-X instead (its small starts side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
seeds=${1:-1000}
first=${2:-1}
program=${3:-all}
source scripts/setup.sh
ensure_packages
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
export DIFFERENTIAL_REDUCE=${DIFFERENTIAL_REDUCE-1} DIFFERENTIAL_JOBS=${DIFFERENTIAL_JOBS:-3}
[ -n "$DIFFERENTIAL_REDUCE" ] || unset DIFFERENTIAL_REDUCE
exec build/bin/differential "$program" "$first" "$seeds"
