#!/usr/bin/env bash
# Builds the Windows program and its installer on Debian 12:
#   build-win/quorvex.exe       Release, stripped, GUI subsystem, statically linked
#   build-win/QuorvexSetup.exe  per-user installer (NSIS), Polish and English
# It installs the Debian packages it needs, then cross-builds the libraries once into a cache kept
# between runs (~/.cache/quorvex-windows/<key>, the key made of the libraries' Debian versions and the
# recipes), so a second run only builds the program.
#   --libs     stop after the libraries (prints the folder they are in)
#   --tests    also build the C++ test program (build-win/quorvex_tests.exe)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=${QUORVEX_JOBS:-$(nproc)}
only_libs=0
with_tests=0
for a in "$@"; do
  case $a in
    --libs) only_libs=1 ;;
    --tests) with_tests=1 ;;
    *) echo "build-windows: unknown option $a" >&2; exit 2 ;;
  esac
done
say() { echo "build-windows: $*"; }
started=$SECONDS

# 1. Debian packages.
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  libz-mingw-w64-dev libstb-dev wine64 nsis tcl8.6 dpkg-dev cmake make ccache xz-utils pkg-config
  libboost-dev nlohmann-json3-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# 2. The libraries, from Debian's source packages.
source scripts/windows/libs.sh
CACHE=${QUORVEX_WINDOWS_CACHE:-$HOME/.cache/quorvex-windows}
WORK=$CACHE/work

# Sources come from the mirror the machine already uses: a deb-src twin of its Debian entries.
src_list=/etc/apt/sources.list.d/quorvex-deb-src.sources
if ! apt-cache showsrc --only-source sqlite3 2>/dev/null | grep -q '^Version:'; then
  if [ ! -f "$src_list" ]; then
    say "adding deb-src entries"
    for f in /etc/apt/sources.list.d/*.sources; do
      grep -q 'debian' "$f" || continue
      sed -n 's/^Types: deb$/Types: deb-src/; p' "$f"
      echo
    done | "${sudo_cmd[@]}" tee "$src_list.tmp" >/dev/null
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb \(.*debian.*\)$/Types: deb-src\n/; s/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list |
        "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/quorvex-deb-src.list >/dev/null
    fi
    "${sudo_cmd[@]}" mv "$src_list.tmp" "$src_list"
  fi
  "${sudo_cmd[@]}" apt-get update -qq
fi

versions=""
for name in "${QUORVEX_WIN_SOURCES[@]}"; do
  v=$(apt-cache showsrc --only-source "$name" | awk '/^Version:/ {print $2}' | sort -rV | tr '\n' ' ')
  [ -n "$v" ] || { say "no source package $name"; exit 1; }
  versions+="$name=$v "
done
key=$( (echo "$versions"; cat scripts/windows/libs.sh cmake/mingw-w64-x86_64.cmake; $HOST-g++-posix --version | head -n 1) |
  sha256sum | cut -c1-16)
PREFIX=$CACHE/$key
export QUORVEX_WINDOWS_PREFIX=$PREFIX

if [ ! -f "$PREFIX/.complete" ]; then
  say "building the libraries into $PREFIX (11 minutes on 2 idle cores before OpenSSL and xmlsec1; longer now)"
  # A run that stopped part-way goes on with the libraries it had not built yet.
  if [ ! -d "$PREFIX" ]; then
    rm -rf "$WORK/build" "$WORK/src"
  fi
  mkdir -p "$PREFIX/lib/pkgconfig" "$PREFIX/include" "$WORK/dl" "$WORK/build" "$WORK/src"
  # pkg-config finds only the Windows libraries: those built here and MinGW's zlib.
  export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig:/usr/$HOST/lib/pkgconfig" PKG_CONFIG_PATH=""
  export PKG_CONFIG="$HOST-pkg-config"
  for name in "${QUORVEX_WIN_SOURCES[@]}"; do
    [ -f "$PREFIX/.built-$name" ] && continue
    if [ -n "$(ls -A "$WORK/src/$name" 2>/dev/null)" ]; then continue; fi
    dl=$WORK/dl/$name
    mkdir -p "$dl"
    if ! ls "$dl"/*.orig.tar.* >/dev/null 2>&1; then
      # The newest version first; a mirror may lack a security update's files, then an older one.
      # Some debian tarballs were not downloadable: the .orig tarball is enough.
      for v in $(apt-cache showsrc --only-source "$name" | awk '/^Version:/ {print $2}' | sort -rV); do
        (cd "$dl" && apt-get source --download-only -qq --only-source "$name=$v" >/dev/null 2>&1) || true
        ls "$dl"/*.orig.tar.* >/dev/null 2>&1 && break
      done
    fi
    ls "$dl"/*.orig.tar.* >/dev/null 2>&1 || { say "could not download the source of $name"; exit 1; }
    mkdir -p "$WORK/src/$name"
    dsc=$(ls "$dl"/*.dsc 2>/dev/null | head -n 1 || true)
    if [ -n "$dsc" ] && ls "$dl"/*.debian.tar.* >/dev/null 2>&1 &&
      dpkg-source --no-check -x "$dsc" "$WORK/src/$name/src" >/dev/null 2>&1; then
      :
    else
      rm -rf "$WORK/src/$name"
      mkdir -p "$WORK/src/$name"
      # The tarballs, not their signatures (.asc) that some packages bring along.
      for t in "$dl"/*.orig.tar.*; do
        [[ $t == *.asc ]] || tar -C "$WORK/src/$name" -xf "$t"
      done
    fi
  done
  # Header-only libraries of this machine, each behind a folder of its own (never all of /usr/include).
  mkdir -p "$PREFIX/host-include"
  ln -sfn /usr/include/boost "$PREFIX/host-include/boost"
  ln -sfn /usr/include/nlohmann "$PREFIX/host-include/nlohmann"
  ln -sfn /usr/include/stb "$PREFIX/host-include/stb"
  for name in "${QUORVEX_WIN_SOURCES[@]}"; do
    [ -f "$PREFIX/.built-$name" ] && continue
    t=$SECONDS
    rm -rf "${WORK:?}/build/$name" "$WORK/build/$name".*.log
    "build_$name" || { say "$name failed (logs in $WORK/build)"; exit 1; }
    touch "$PREFIX/.built-$name"
    say "$name built in $((SECONDS - t)) s"
  done
  echo "$versions" >"$PREFIX/.complete"
fi
say "libraries ready in $PREFIX"
[ "$only_libs" = 1 ] && exit 0

# 3. The program. It embeds the browser libraries from npm, pinned by package-lock.json.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  say "installing Node.js and npm"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.quorvex-lock; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.quorvex-lock
fi
# CMake keeps the folders where it found each library: a new library set starts from a fresh cache.
if [ -f build-win/CMakeCache.txt ] && grep -F "$CACHE/" build-win/CMakeCache.txt | grep -vqF "$PREFIX"; then
  rm -f build-win/CMakeCache.txt
fi
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DQUORVEX_WINDOWS_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DQUORVEX_BENCH=OFF \
  -DQUORVEX_TESTS=$([ "$with_tests" = 1 ] && echo ON || echo OFF) >/dev/null
targets=(--target quorvex)
[ "$with_tests" = 1 ] && targets+=(--target quorvex_tests --target quorvex_serve --target quorvex_browser_relay)
cmake --build build-win -j"$JOBS" "${targets[@]}"

# 4. The installer.
version=$(sed -n 's/^project(quorvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
makensis -V2 -DVERSION="$version" -DSOURCE="$ROOT" -DOUTFILE="$ROOT/build-win/QuorvexSetup.exe" \
  packaging/windows/installer.nsi
say "done in $((SECONDS - started)) s: build-win/quorvex.exe, build-win/QuorvexSetup.exe"
