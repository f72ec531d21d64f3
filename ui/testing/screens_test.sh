#!/usr/bin/env bash
# The application's registered screen in the real host at a given DPI:
# quorvel_app.exe of <tree> runs view_screens_app, which photographs the
# page (top and bottom), a focused filled button and the disconnect dialog
# into <shots>, and measures what it photographs. Needs an X display and
# Wine (run inside the Wine session of the tests). The DPI is Wine's
# LogPixels setting of the prefix, put back afterwards.
#   screens_test.sh <tree> <shots> <dpi>
set -u
tree=$1
shots=$2
dpi=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/env.sh"
[ -n "${DISPLAY:-}" ] || { echo "no X display"; exit 1; }

rm -rf "$shots"
mkdir -p "$shots"
log=$shots/log.txt
: >"$log"
key='HKCU\Control Panel\Desktop'
saved=$("$QUORVEL_WINE" reg query "$key" /v LogPixels 2>/dev/null | tr -d '\r' | awk '$1 == "LogPixels" {print $3}')
restore() {
  if [ -n "$saved" ]; then
    "$QUORVEL_WINE" reg add "$key" /v LogPixels /t REG_DWORD /d "$((saved))" /f >/dev/null 2>&1
  else
    "$QUORVEL_WINE" reg delete "$key" /v LogPixels /f >/dev/null 2>&1
  fi
}
trap restore EXIT
"$QUORVEL_WINE" reg add "$key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
  { echo "FAIL: LogPixels not set"; exit 1; }

winpath() { local p=$1; echo "Z:${p//\//\\}"; }
export QUORVEL_VIEW_TEST_LOG=$(winpath "$log")
export QUORVEL_VIEW_TEST_SHOTS=$(winpath "$shots")
export QUORVEL_VIEW_TEST_FIXTURES=$(winpath "$root/tests/fixtures/ui")
QUORVEL_WINE_TIMEOUT=150 "$root/scripts/wine-run" "$tree/quorvel_app.exe" </dev/null >"$shots/stdout.txt" 2>&1 &
app=$!
for ((i = 0; i < 1200; i++)); do
  grep -q '^screens done' "$log" && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
wait "$app"
tr -d '\r' <"$log" >"$log.txt" && mv "$log.txt" "$log"
cat "$log"
status=0
for name in "hidden before the screen" "first shown frame" "card border" "focused button" dialog \
            "screenshot page-top.png" "screenshot focused-button.png" "screenshot page-bottom.png" \
            "screenshot dialog.png"; do
  grep -q "^check $name ok" "$log" || { echo "FAIL: $name"; status=1; }
done
grep -q '^screens done' "$log" || { echo "FAIL: the run did not end"; status=1; }
grep -q "^scale $(awk "BEGIN {printf \"%.6f\", $dpi / 96}")" "$log" || { echo "FAIL: not drawn at $dpi DPI"; status=1; }
[ $status = 0 ] && echo "PASS: screens at $dpi DPI in $shots"
exit $status
