#!/usr/bin/env bash
# Configures and builds the program (build/quorvex) and its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUORVEX_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$jobs"
