#!/usr/bin/env bash
# quorvex_serve.exe under Wine, for the browser journeys (scripts/test-windows.sh sets QUORVEX_SERVE to
# this script). A journey gives each program a home folder of its own in HOME; under Wine the program's
# home is %USERPROFILE%, C:\users\<user>: that folder is made a link to the journey's home, and the
# user's name is the home's name, so two programs at once run in two Wine profiles.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?}"
name=$(basename "$HOME")
ln -sfn "$HOME" "$WINEPREFIX/drive_c/users/$name"
export USER="$name" LOGNAME="$name"
exec /usr/lib/wine/wine64 "$ROOT/build-win/tests/quorvex_serve.exe" "$@"
