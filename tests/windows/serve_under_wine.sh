#!/usr/bin/env bash
# quorvex_serve.exe under Wine, for the browser journeys (scripts/test-windows.sh sets QUORVEX_SERVE to
# this script). A journey gives each program a home folder of its own in HOME; under Wine the program's
# home is %USERPROFILE%, C:\users\<user>: that folder is made a link to the journey's home, and the
# user's name is the home's name.
# Wine gives every process of one session (one wineserver) the profile of the session's first process,
# so each program gets a session of its own: a prefix in its home with its own registry files, sharing
# drive C: (Windows' files and the profiles) with the test prefix.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?}"
name=$(basename "$HOME")
ln -sfn "$HOME" "$WINEPREFIX/drive_c/users/$name"
own=$HOME/.wine-session
if [ ! -d "$own" ]; then
  mkdir -p "$own"
  cp -a "$WINEPREFIX"/{system.reg,user.reg,userdef.reg,.update-timestamp,dosdevices} "$own/"
  ln -s "$WINEPREFIX/drive_c" "$own/drive_c"
fi
export WINEPREFIX=$own USER="$name" LOGNAME="$name"
exec /usr/lib/wine/wine64 "$ROOT/build-win/tests/quorvex_serve.exe" "$@"
