#!/usr/bin/env bash
# Sets up, builds and starts Quorvex: the Release configuration without tests or benchmarks, stripped
# of debugging symbols (build-release/quorvex); the test command builds its own configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${QUORVEX_JOBS:-$(nproc)}
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF >/dev/null
cmake --build build-release -j"$jobs" --target quorvex
strip build-release/quorvex
exec ./build-release/quorvex
