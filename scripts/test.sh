#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ tests (CTest) and the browser journeys.
set -uo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

scripts/setup.sh || { echo "TESTS FAILED: set-up did not complete"; exit 1; }
scripts/build.sh -DQUORVEX_WERROR=ON || { echo "TESTS FAILED: build did not complete"; exit 1; }

status=0
summary=()

# The sources follow .clang-format (scripts/format.sh reformats them).
if scripts/format.sh --check > build/format.log 2>&1; then
  summary+=("$(tail -n 1 build/format.log)")
else
  status=1
  cat build/format.log | tail -n 40
  summary+=("$(tail -n 1 build/format.log)")
fi

# SQL only in storage and *_queries.cpp, kinds and KSeF states spelled once, no include that climbs.
if scripts/check-source.sh > build/check-source.log 2>&1; then
  summary+=("$(tail -n 1 build/check-source.log)")
else
  status=1
  tail -n 60 build/check-source.log
  summary+=("$(tail -n 1 build/check-source.log)")
fi

if ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600 -LE browser > build/ctest.log 2>&1; then
  summary+=("C++: $(grep -E 'tests passed' build/ctest.log | tail -n 1)")
else
  status=1
  cat build/ctest.log | tail -n 200
  summary+=("C++: $(grep -E 'tests passed|tests failed' build/ctest.log | tail -n 1)")
fi

# A short run of every fuzz target (a few seconds each) on its seed corpus; see fuzz/README.md.
if scripts/fuzz.sh > build/fuzz.log 2>&1; then
  summary+=("fuzz: $(tail -n 1 build/fuzz.log)")
else
  status=1
  tail -n 80 build/fuzz.log
  summary+=("fuzz: $(tail -n 1 build/fuzz.log)")
fi

if [ -d tests/browser ] && ls tests/browser/*.test.js >/dev/null 2>&1; then
  if node --test --test-concurrency=1 tests/browser/ > build/browser.log 2>&1; then
    summary+=("browser: $(grep -E '^# pass' build/browser.log | tail -n 1)")
  else
    status=1
    tail -n 200 build/browser.log
    summary+=("browser: $(grep -E '^# (pass|fail)' build/browser.log | tr '\n' ' ')")
  fi
fi

elapsed=$(( $(date +%s) - start ))
for line in "${summary[@]}"; do echo "$line"; done
if [ $status -eq 0 ]; then
  echo "ALL TESTS PASSED (${elapsed}s)"
else
  echo "TESTS FAILED (${elapsed}s)"
fi
exit $status
