#!/usr/bin/env bash
# Builds the server and its tests with the thread sanitizer in build-tsan/ and runs the tests that drive
# the real multi-threaded server and the storage layer (concurrent saves, the statement cache, limits).
# Any data race or lock-order problem ThreadSanitizer reports fails the run.
#   scripts/tsan.sh              the server and storage groups
#   scripts/tsan.sh 'Suite.*'    a gtest filter of your own
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${QUORVEX_JOBS:-$(nproc)}
# The groups that drive the server's threads, the KSeF queue's background thread, the background backup
# of a large database file and the storage layer.
filter=${1:-"ServerTest*:GenericEndpoints*:InvoiceEndpoints*:Lookups*:InvoiceKsef*:ValidationReport*:ErrorsHandler*:ProfileEndpoints*:Limits*:StatementCache*:StorageQuery*:Group*:InvoiceLoad*:KsefSending*:InvoiceCorrection*:Attack*:InputLimits*:InvoiceHooks*:PageRoutes*:Pages*:HttpClient*:BackUpAndInspect*:DatabaseRecovery*"}

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_TSAN=ON -DQUORVEX_BENCH=OFF >/dev/null ||
  { echo "tsan: configure failed"; exit 1; }
cmake --build build-tsan -j"$jobs" --target quorvex_tests >build-tsan/build.log 2>&1 ||
  { tail -n 40 build-tsan/build.log; echo "tsan: build failed"; exit 1; }

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
if build-tsan/tests/quorvex_tests --gtest_filter="$filter" >build-tsan/tsan.log 2>&1; then
  echo "tsan: clean ($(grep -E '^\[  PASSED  \]' build-tsan/tsan.log))"
else
  grep -n -A40 "WARNING: ThreadSanitizer" build-tsan/tsan.log | head -n 120
  tail -n 20 build-tsan/tsan.log
  echo "tsan: FAILED (build-tsan/tsan.log)"
  exit 1
fi
