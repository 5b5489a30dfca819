#!/usr/bin/env bash
# Tests the Windows build under Wine (64-bit, in a Wine prefix of its own), after building what is
# missing with scripts/build-windows.sh:
#   1. the C++ suite (build-win/tests/quorvex_tests.exe; the tests left out are named in the README;
#      its whole output is kept in build-win/tests/quorvex_tests-wine.log);
#   2. the desktop test: quorvex.exe in a profile named "Łukasz Żółć" opens its window (Debian's
#      Chromium behind a stand-in chrome.exe), shows its page, prints an invoice's PDF, ends with 0
#      when the window closes, and leaves its data in %USERPROFILE%\.Quorvex;
#   3. browser journeys against quorvex_serve.exe under Wine;
#   4. the silent install and uninstall of QuorvexSetup.exe, which keeps the data.
# The last line says "N passed, M failed".
#   --skip-build   use what build-win/ holds
#   QUORVEX_WINDOWS_JOURNEYS="a b"   the journeys to run (file names under tests/browser/)
#   QUORVEX_WINDOWS_PARTS="cpp desktop journeys install"   the parts to run (all by default)
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
skip_build=0
for a in "$@"; do
  case $a in
    --skip-build) skip_build=1 ;;
    *) echo "test-windows: unknown option $a" >&2; exit 2 ;;
  esac
done
say() { echo "test-windows: $*"; }
parts=" ${QUORVEX_WINDOWS_PARTS:-cpp desktop journeys install} "
part() { [[ $parts == *" $1 "* ]]; }
passed=0
failed=0
failures=()
result() { # <name> <0 = passed>
  if [ "$2" = 0 ]; then
    passed=$((passed + 1))
    say "ok   $1"
  else
    failed=$((failed + 1))
    failures+=("$1")
    say "FAIL $1"
  fi
}
finish() {
  ((${#failures[@]})) && say "failed: ${failures[*]}"
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit $?
}

if [ "$skip_build" = 0 ]; then
  scripts/build-windows.sh --tests || { result build-windows 1; finish; }
fi
for p in xvfb xauth chromium nodejs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    { say "installing $p"; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >/dev/null; }
done
[ -d node_modules/playwright-core ] || scripts/setup.sh >/dev/null

WINE=/usr/lib/wine/wine64
export WINEPREFIX=${QUORVEX_WINEPREFIX:-$HOME/.cache/quorvex-windows/wine-prefix}
# No menu entries or .desktop files of Wine's own in the Linux desktop for what gets installed.
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
OUT=$(mktemp -d /tmp/quorvex-test-windows.XXXXXX)
bridge_pid=""
cleanup() {
  [ -n "$bridge_pid" ] && kill "$bridge_pid" 2>/dev/null
  WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null
  rm -rf "$OUT"
}
trap cleanup EXIT

# Everything runs on one X display: Wine's window programs and the windowed Chromium need one.
if [ -z "${QUORVEX_XVFB:-}" ]; then
  export QUORVEX_XVFB=1
  exec xvfb-run -a -s "-screen 0 1366x768x24" "$0" --skip-build "$@"
fi

# A 64-bit prefix of our own, made once.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "making the Wine prefix $WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi
winpath() { echo "Z:${1//\//\\}"; }
# Wine links a profile's Desktop, Documents … to the Linux home folder: the installer's shortcuts would
# land there. Each profile gets folders of its own.
own_profile_folders() {
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos}; do
    if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
  done
}
own_profile_folders
# The links of earlier journeys' profiles to their removed homes.
find "$WINEPREFIX/drive_c/users" -maxdepth 1 -xtype l -delete

# The bridge to Debian's Chromium, for the program's own browser (and the printing one): a bridge of
# its own for the C++ suite, another for the desktop test and the journeys (the desktop test reads its log).
start_bridge() { # <log file>
  node tests/windows/browser_bridge.js >"$1" 2>&1 &
  bridge_pid=$!
  for _ in $(seq 50); do grep -q '^port ' "$1" && break; sleep 0.1; done
  QUORVEX_BRIDGE_PORT=$(sed -n 's/^port //p' "$1")
  export QUORVEX_BRIDGE_PORT
}
stop_bridge() {
  [ -n "$bridge_pid" ] && kill "$bridge_pid" 2>/dev/null && wait "$bridge_pid" 2>/dev/null
  bridge_pid=""
}
WINEPATH=$(winpath "$ROOT/build-win/tests/browser-relay")
export WINEPATH

# 1. The C++ suite. Tests that cannot pass on Windows are left out here, each with its reason (the
# README names them too); the test files built on POSIX-only helpers are left out by tests/CMakeLists.txt.
cpp_left_out=(
  # POSIX permission bits (0700, 0600): Windows has none (std::filesystem reports 0777 / 0666); the
  # data folder's access list is checked by PrivateFilesWindows instead.
  SetupFolders.NarrowsWhatAnEarlierVersionLeftReadableToTheUser
  LogoTest.UploadedLogoIsTheUsersAlone
  # Expect log lines on standard error: on Windows the program's folders send the log to
  # %USERPROFILE%\.Quorvex\logs alone (the desktop test checks those files).
  SetupFolders.FirstStartCreatesTheFolderButNoBackup
  InvoiceEndpointsLogs.NoLogLineHoldsATokenARequestBodyOrACustomersData
  # Expects POSIX paths ("/home/user/.Quorvex/..."): on Windows the same paths have backslashes.
  AppPathResolve.JoinsAndCleansNames
  # Wine's Schannel takes a server certificate of an unknown authority (Windows refuses it): the test's
  # first step, a refusal without the test authority, cannot happen under Wine.
  SmtpClient.StartTlsAndTlsAreVerifiedAgainstTrustedCertificates
  # Wine 8.0 keeps no access list set on a file or folder: it stores none and answers one made from the
  # Unix mode bits (owner, group, everyone).
  PrivateFilesWindows.TheFolderAndWhatIsInItAreTheOwnersAlone
)
cpp_suite() {
  say "C++ suite under Wine"
  start_bridge "$OUT/bridge-cpp.log"
  local filter=()
  ((${#cpp_left_out[@]})) && filter=("--gtest_filter=-$(IFS=:; echo "${cpp_left_out[*]}")")
  (cd build-win/tests && timeout 1800 "$WINE" ./quorvex_tests.exe --gtest_output="xml:$(winpath "$OUT/cpp.xml")" \
    "${filter[@]}" >"$OUT/cpp.log" 2>&1)
  stop_bridge
  cp "$OUT/cpp.log" build-win/tests/quorvex_tests-wine.log  # the whole output, for a failure's details
  if [ -f "$OUT/cpp.xml" ]; then
    read -r tests failures_cpp < <(python3 - "$OUT/cpp.xml" <<'EOF'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
cases = root.iter("testcase")
total = failed = 0
for c in cases:
    if c.get("result", "completed") == "skipped" or c.get("status") == "notrun":
        continue
    total += 1
    if c.find("failure") is not None:
        failed += 1
print(total, failed)
EOF
    )
    passed=$((passed + tests - failures_cpp))
    failed=$((failed + failures_cpp))
    say "C++ suite: $((tests - failures_cpp)) passed, $failures_cpp failed"
    grep -E '^\[  FAILED  \] [A-Za-z]' "$OUT/cpp.log" | sort -u | sed 's/^/test-windows:   /' | head -50
    ((failures_cpp)) && failures+=("C++ tests ($failures_cpp)")
  else
    tail -n 30 "$OUT/cpp.log"
    result "C++ suite (no result file)" 1
  fi
}
part cpp && cpp_suite

start_bridge "$OUT/bridge.log"

# 2. The desktop test, in a profile with Polish letters.
desktop_test() {
  # Wine names the profile folder after the user: C:\users\Łukasz Żółć.
  local user="Łukasz Żółć"
  local profile="$WINEPREFIX/drive_c/users/$user"
  rm -rf "$profile/.Quorvex"
  USER="$user" LOGNAME="$user" "$WINE" build-win/quorvex.exe >"$OUT/desktop.log" 2>&1 &
  local pid=$! shown=0
  for _ in $(seq 600); do
    grep -q 'page shown' "$OUT/bridge.log" && { shown=1; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  [ "$shown" = 1 ] || { say "the window showed no page"; cat "$OUT/desktop.log" "$OUT/bridge.log"; kill "$pid" 2>/dev/null; return 1; }
  # A Polish invoice is served and printed by the program under Wine (through the API of this run).
  node tests/windows/desktop_check.js "$profile/.Quorvex/session.json" "$OUT" || { kill "$pid" 2>/dev/null; return 1; }
  kill -USR1 "$bridge_pid"  # the user closes the window
  local code=1
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid"
  code=$?
  [ "$code" = 0 ] || { say "quorvex.exe ended with $code"; cat "$OUT/desktop.log"; return 1; }
  [ -f "$profile/.Quorvex/production.db" ] || { say "no database in the Polish-named profile"; ls -la "$profile/.Quorvex"; return 1; }
  ls "$profile/.Quorvex/logs/"*.log >/dev/null 2>&1 || { say "no log files"; return 1; }
  return 0
}
if part desktop; then
  say "desktop test"
  desktop_test
  result "desktop: window, Polish invoice page and PDF, exit 0, data in a Polish-named profile" $?
fi

# 3. Browser journeys against the server under Wine.
export QUORVEX_SERVE="$ROOT/tests/windows/serve_under_wine.sh"
# Left out: ksef_send and ksef_day. They send invoices to KSeF, which encrypts the invoice's key with
# RSA-OAEP; they were left out while that came from Wine 8.0's bcrypt, which has none. It is OpenSSL's
# now (the C++ suite sends invoices under Wine), but these journeys have not been tried under Wine yet.
journeys=${QUORVEX_WINDOWS_JOURNEYS:-"pages.test.js invoice_editor.test.js invoice_amounts.test.js invoice_list.test.js catalogue_forms.test.js invoice_pdf.test.js vat_switch.test.js corrections.test.js seller_profile.test.js company_logo.test.js invoice_guards.test.js page_scripts.test.js ksef_export.test.js database_problems.test.js"}
part journeys || journeys=""
for j in $journeys; do
  say "journey $j"
  timeout 900 node --test --test-concurrency=1 "tests/browser/$j" >"$OUT/journey.log" 2>&1
  code=$?
  [ "$code" = 0 ] || tail -n 40 "$OUT/journey.log"
  result "journey $j" "$code"
done

# 4. The silent install and uninstall.
install_test() {
  local user programs data
  # A new Wine session: the one the desktop test leaves for a few seconds has its Polish-named
  # profile, whose path cmd would print in the console's code page (Ł, Ż as "L", "Z").
  /usr/lib/wine/wineserver -k 2>/dev/null
  /usr/lib/wine/wineserver -w
  user=$("$WINE" cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
  programs=$(/usr/lib/wine/wine64 winepath -u "$user\\AppData\\Local\\Programs\\Quorvex" 2>/dev/null)
  data=$(/usr/lib/wine/wine64 winepath -u "$user\\.Quorvex" 2>/dev/null)
  mkdir -p "$data" && echo keep >"$data/keep.txt"
  "$WINE" build-win/QuorvexSetup.exe /S >"$OUT/install.log" 2>&1 || { cat "$OUT/install.log"; return 1; }
  /usr/lib/wine/wineserver -w
  [ -f "$programs/quorvex.exe" ] && [ -f "$programs/Uninstall.exe" ] || { say "not installed in $programs"; return 1; }
  local desktop menu
  desktop=$(/usr/lib/wine/wine64 winepath -u "$user\\Desktop\\Quorvex.lnk" 2>/dev/null)
  menu=$(/usr/lib/wine/wine64 winepath -u "$user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvex\\Quorvex.lnk" 2>/dev/null)
  [ -f "$desktop" ] || { say "no desktop shortcut at $desktop"; return 1; }
  [ -f "$menu" ] || { say "no Start-menu shortcut at $menu"; return 1; }
  cmp -s "$programs/quorvex.exe" build-win/quorvex.exe || { say "the installed program differs"; return 1; }
  # As Windows' "Apps" list does: the uninstaller's quiet command from the registry, by its C: path.
  local quiet
  quiet=$("$WINE" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvex' /v QuietUninstallString 2>/dev/null |
    tr -d '\r' | sed -n 's/.*REG_SZ *"\(.*\)" \/S$/\1/p')
  [ "$quiet" = "$user\\AppData\\Local\\Programs\\Quorvex\\Uninstall.exe" ] || { say "no uninstall entry: '$quiet'"; return 1; }
  "$WINE" "$quiet" /S >"$OUT/uninstall.log" 2>&1 || { cat "$OUT/uninstall.log"; return 1; }
  /usr/lib/wine/wineserver -w
  for _ in $(seq 100); do [ -e "$programs/quorvex.exe" ] || break; sleep 0.1; done
  [ ! -e "$programs/quorvex.exe" ] && [ ! -e "$desktop" ] && [ ! -e "$menu" ] || { say "not uninstalled"; return 1; }
  [ -f "$data/keep.txt" ] || { say "the uninstaller removed the data"; return 1; }
  rm -f "$data/keep.txt"
  return 0
}
if part install; then
  say "silent install and uninstall"
  install_test
  result "installer: silent install, shortcuts, silent uninstall keeping %USERPROFILE%\\.Quorvex" $?
fi

finish
