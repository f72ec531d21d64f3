#!/usr/bin/env bash
# The renderer on the engine's view in the real host: quorvel_app.exe of
# <tree> runs view_test_app as its application. Needs an X display and Wine
# (run inside the Wine session of the tests). Checks that the window comes
# up with a painted frame (screenshots in <out>), that text typed through
# the display reaches the field, and that hiding the window turns the
# lifecycle state to hidden. Mode "brand": the application's own root
# (view_brand_app): keys move the focus and press buttons, a failed
# registration leaves the focus where it was, and the window hides itself
# once the text is typed. With a fourth argument (accessible_reader.exe) the
# view's accessible tree, read from another process, must name the logo, the
# buttons and the code field, and give the field's typed text as its value.
set -u
tree=$1
out=$2
mode=${3:-page}
reader=${4:-}  # accessible_reader.exe: the view's accessible tree read from another process
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/scripts/env.sh"

rm -rf "$out"
mkdir -p "$out"
log=$out/log.txt
: >"$log"
fail() {
  echo "FAIL: $*"
  echo "--- log"
  cat "$log"
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  exit 1
}
# Waits up to $2 seconds for a line matching $1 in the log.
await() {
  local pattern=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    grep -qE "$pattern" "$log" && return 0
    if [ -n "${app:-}" ] && ! kill -0 "$app" 2>/dev/null; then
      grep -qE "$pattern" "$log" && return 0
      return 1
    fi
    sleep 0.1
  done
  return 1
}
[ -n "${DISPLAY:-}" ] || { echo "no X display"; exit 1; }

export QUORVEL_VIEW_TEST_LOG="Z:${log//\//\\}"
QUORVEL_WINE_TIMEOUT=120 "$root/scripts/wine-run" "$tree/quorvel_app.exe" </dev/null >"$out/stdout.txt" 2>&1 &
app=$!

await '^entry' 60 || fail "the application's entry point did not run"
await '^started' 30 || fail "the tree was not started on the engine's view"
await '^lifecycle (resumed|inactive)' 30 || fail "the window was not shown"
await '^window ' 10 || fail "no window rect"
sleep 0.5
read -r wx wy ww wh < <(grep -m1 '^window ' "$log" | tr -d '\r' | cut -d' ' -f2-)
[ "$ww" -gt 100 ] && [ "$wh" -gt 100 ] || fail "window too small: ${ww}x$wh"
import -window root "$out/shown.png" || fail "no screenshot"
# The page background at the view's lower right corner, and more than a few
# colours in the view (texts, app bar, field border).
pixel=$(convert "$out/shown.png" -format "%[pixel:p{$((wx + ww - 10)),$((wy + wh - 10))}]" info:)
case "$pixel" in
  "srgb(244,247,252)" | "#F4F7FC"*) ;;
  *) fail "page background not painted at the lower right: $pixel" ;;
esac
colours=$(convert "$out/shown.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage -unique-colors -format '%w' info:)
[ "$colours" -gt 20 ] || fail "the view shows only $colours colours"

if [ "$mode" = page ]; then
# WM_FONTCHANGE: a new font generation, the fonts reloaded and DM Sans
# still in use; a worker's post comes back on the main thread.
await '^fonts after' 10 || fail "no font check after WM_FONTCHANGE"
before=$(grep -m1 '^fonts before' "$log" | tr -d '\r')
after=$(grep -m1 '^fonts after' "$log" | tr -d '\r')
[[ "$before" == *"family=DM Sans "* && "$after" == *"family=DM Sans "* ]] || fail "DM Sans not in use: $before / $after"
[ "${before#*generation=}" != "${after#*generation=}" ] || fail "the font generation did not change"
[ "${before#*width=}" = "${after#*width=}" ] || fail "text measures differently after the reload"
await '^worker result on the main thread: yes' 10 || fail "a worker's post did not come back on the main thread"
# Another window in the foreground, then this one again.
await '^lifecycle inactive' 10 || fail "another window in the foreground did not make the tree inactive"
await '^focus back' 10 || fail "the foreground did not come back"
for ((i = 0; i < 50; i++)); do
  sed -n '/^focus back/,$p' "$log" | grep -q '^lifecycle resumed' && break
  sleep 0.1
done
sed -n '/^focus back/,$p' "$log" | grep -q '^lifecycle resumed' || fail "not resumed with the foreground back"
fi

# Click into the field, type, submit.
await '^field ' 20 || fail "the text field was not shown"
if [ -n "$reader" ]; then
  QUORVEL_WINE_TIMEOUT=60 "$root/scripts/wine-run" "$reader" --wait "Kod rejestracyjny" 2>/dev/null | tr -d '\r' >"$out/accessible.txt" ||
    fail "the view's accessible tree has no code field: $(cat "$out/accessible.txt")"
  for want in $'graphic\tquorvel — tarcza z czerwonym dzwonkiem\t' $'button\tUkryj w tray\t' \
    $'button\tZarejestruj urządzenie\t' $'button\tSkanuj Data Matrix\t' $'field\tKod rejestracyjny\t' \
    $'text\tZarejestruj urządzenie\t'; do
    grep -qF "$want" "$out/accessible.txt" || fail "not in the accessible tree: ${want//$'\t'/ | }; read: $(cat "$out/accessible.txt")"
  done
fi
read -r fx fy fw fh < <(grep -m1 '^field ' "$log" | tr -d '\r' | cut -d' ' -f2-)
[ -n "${fx:-}" ] || fail "no field rect"
xdotool mousemove $((fx + fw / 2)) $((fy + fh / 2)) click 1
sleep 0.5
if [ "$mode" = brand ]; then
  # Keys on the registration form: a failed registration leaves the focus
  # where it was, Enter and Space press the focused button, Tab and
  # Shift+Tab move along the controls.
  since() { sed -n "/^$1/,\$p" "$log"; }
  await_since() {  # $1 marker line, $2 pattern, $3 seconds
    local i
    for ((i = 0; i < $3 * 10; i++)); do
      since "$1" | grep -qE "$2" && return 0
      sleep 0.1
    done
    return 1
  }
  await '^focus registration-code' 10 || fail "a click into the field did not focus it"
  xdotool type --delay 40 qv
  await '^changed (qv|QV)$' 10 || fail "typed text did not reach the field"
  xdotool key Return
  await '^attempt 1' 10 || fail "Enter in the code field did not register"
  await_since 'attempt 1' '^operation ended focus=registration-code$' 10 ||
    fail "after the failed registration the field lost the focus"
  xdotool key Tab
  await_since 'operation ended' '^focus Zarejestruj urządzenie$' 10 || fail "Tab did not reach the register button"
  xdotool key Return
  await '^attempt 2' 10 || fail "Enter did not press the focused button"
  await_since 'attempt 2' '^operation ended focus=Zarejestruj urządzenie$' 10 ||
    fail "after the failed registration the button lost the focus"
  xdotool key space
  await '^attempt 3' 10 || fail "Space did not press the focused button"
  await_since 'attempt 3' '^operation ended focus=Zarejestruj urządzenie$' 10 || fail "the button lost the focus"
  xdotool key shift+Tab
  await_since 'attempt 3' '^focus registration-code$' 10 || fail "Shift+Tab did not go back to the field"
  xdotool key shift+Tab
  await_since 'attempt 3' '^focus Ukryj w tray$' 10 || fail "Shift+Tab did not reach the app bar's button"
  xdotool key Tab
  sleep 0.3
  since 'attempt 3' | tail -n 1 | grep -q '^focus registration-code$' || fail "Tab did not come back to the field"
  import -window root "$out/keys.png" || fail "no screenshot after the keys"
  xdotool key --delay 40 BackSpace BackSpace
  await '^changed $' 10 || fail "the field was not emptied"
fi
if [ -n "$reader" ]; then
  # What is typed is the field's value for an outside reader at once.
  xdotool type --delay 40 hid
  QUORVEL_WINE_TIMEOUT=30 "$root/scripts/wine-run" "$reader" --wait $'Kod rejestracyjny\thid' --seconds 10 2>/dev/null |
    tr -d '\r' >"$out/accessible-typed.txt" || fail "the code field's value is not the typed text: $(cat "$out/accessible-typed.txt")"
  xdotool type --delay 40 e
else
  xdotool type --delay 40 hide
fi
await '^changed (hide|HIDE)$' 10 || fail "typed text did not reach the field"
sleep 0.3
import -window root "$out/typed.png" || fail "no screenshot after typing"
if [ "$mode" = page ]; then
  xdotool key Return
  await '^submitted hide$' 10 || fail "Enter did not submit the field"
fi
await '^lifecycle hidden' 10 || fail "hiding the window did not change the lifecycle state"
await '^exit' 10 || fail "the test application did not finish"
wait "$app"
echo "PASS: shown, typed, submitted, hidden"
cat "$log"
exit 0
