#!/usr/bin/env bash
# Builds the program's server and the benchmark programs, measures them side by side with their
# references, and writes the figures to bench/results/report.md and to standard output.
# Never fails because of a figure: a missing tool or a failed measurement is reported as such.
set -uo pipefail
cd "$(dirname "$0")/.."

# wrk and nginx are needed only here, so they are installed here rather than by the set-up script.
missing=()
for tool in wrk nginx; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if ((${#missing[@]})); then
  echo "bench: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    || echo "bench: could not install ${missing[*]}; those figures are skipped"
fi

jobs=${QUORVEX_JOBS:-2}
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j"$jobs" --target quorvex_serve || { echo "bench: build failed"; exit 0; }
# The KSeF test double that the sending figure runs against.
cmake --build build -j"$jobs" --target ksef_double >/dev/null || echo "bench: ksef_double did not build"
# Benchmark programs of other parts (bench/CMakeLists.txt), when the build has them.
for target in $(cmake --build build --target help 2>/dev/null | grep -oE 'bench_[A-Za-z0-9_]+' | sort -u); do
  cmake --build build -j"$jobs" --target "$target" >/dev/null || echo "bench: $target did not build"
done

mkdir -p bench/results
/usr/bin/python3 bench/measure.py --build build --report bench/results/report.md
exit 0
