#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one on its committed seed corpus.
#   scripts/fuzz.sh                 short run: a few seconds per target (the test command runs this)
#   scripts/fuzz.sh 600             ten minutes per target
#   scripts/fuzz.sh 600 router      one target only
# New inputs found in a run go to build-fuzz/corpus/<target>/; a crash leaves its input in
# build-fuzz/crashes/ and makes the script fail.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
only=${2:-}
jobs=${QUORVEX_JOBS:-2}

cmake -S . -B build-fuzz -DQUORVEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null || { echo "fuzz: configure failed"; exit 1; }
cmake --build build-fuzz -j"$jobs" >build-fuzz/build.log 2>&1 || { tail -n 40 build-fuzz/build.log; echo "fuzz: build failed"; exit 1; }

mkdir -p build-fuzz/crashes
failed=()
ran=0
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  [ -n "$only" ] && [ "$only" != "$target" ] && continue
  binary=build-fuzz/fuzz/fuzz_$target
  [ -x "$binary" ] || { echo "fuzz: no target for corpus $target"; failed+=("$target"); continue; }
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  # Leaks are not what these runs look for (caches live until exit); the memory cap catches blow-ups.
  if ASAN_OPTIONS=detect_leaks=0 "$binary" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
      -artifact_prefix=build-fuzz/crashes/"$target"- "$work" "$seeds" >build-fuzz/"$target".log 2>&1; then
    echo "fuzz: $target ok ($(grep -oE 'Done [0-9]+ runs' build-fuzz/"$target".log | grep -oE '[0-9]+') runs in ${seconds}s)"
  else
    tail -n 30 build-fuzz/"$target".log
    echo "fuzz: $target FAILED (input in build-fuzz/crashes/)"
    failed+=("$target")
  fi
  ran=$((ran + 1))
done

if ((${#failed[@]})); then
  echo "fuzz: ${#failed[@]} of $ran targets failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: $ran targets passed"
