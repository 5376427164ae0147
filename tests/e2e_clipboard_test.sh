#!/usr/bin/env bash
# The whole editor on its own Xvfb display, fed through the real X clipboard:
# a new unit is created in the bank selection, a copied text opens the entry
# dialog, a copied PNG becomes a BMP file of the unit folder, a copy made in
# the dialog itself is left alone, "保存" hands the question to the list, and
# the list's "保存" writes the bank file.
#
# Usage: e2e_clipboard_test.sh PATH/TO/tiku-editor
# Exit 77 (skipped) when the X tools are missing. TIKU_E2E_SHOT=file.png
# keeps a screenshot of the entry dialog.
set -u

EDITOR_BIN="$(realpath "${1:?usage: $0 PATH/TO/tiku-editor}")"
[ -x "$EDITOR_BIN" ] || { echo "FAIL: no editor at $1"; exit 1; }
export LC_ALL=C.UTF-8

for tool in Xvfb xdotool xclip convert iconv od cmp; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tiku-e2e-XXXXXX")"
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  if [ -s "$WORK/editor.log" ]; then
    echo "--- editor output"
    cat "$WORK/editor.log"
  fi
  exit 1
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds.
wait_for() {
  local limit=$(($1 * 5))
  shift
  local i
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# --- a display of our own: the first number Xvfb accepts.
DISPLAY_NUM=""
for n in $(seq 91 190); do
  [ -e "/tmp/.X$n-lock" ] && continue
  [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if wait_for 10 test -S "/tmp/.X11-unix/X$n" && kill -0 "$xvfb_pid" 2>/dev/null; then
    PIDS+=("$xvfb_pid")
    DISPLAY_NUM=$n
    break
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
done
[ -n "$DISPLAY_NUM" ] || fail "no free display for Xvfb"
export DISPLAY=":$DISPLAY_NUM"

# find_window NAME_REGEX: the id of the visible window of that name.
find_window() {
  timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}
# click WINDOW X Y: a click at client coordinates of WINDOW.
click() {
  xdotool mousemove --window "$1" "$2" "$3" && sleep 0.3 && xdotool click 1
  sleep 0.3
}
visible_windows() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l
}

# --- the editor, in a fresh working directory.
mkdir -p "$WORK/run" "$WORK/xdg"
chmod 700 "$WORK/xdg"
cd "$WORK/run" || fail "no working directory"
XDG_RUNTIME_DIR="$WORK/xdg" QT_QPA_PLATFORM=xcb "$EDITOR_BIN" >"$WORK/editor.log" 2>&1 &
PIDS+=("$!")

# Bank selection: a new unit "unit1".
selection="$(find_window '^选择题库$')"
[ -n "$selection" ] || fail "the bank selection dialog did not show"
sleep 0.5
click "$selection" 276 72            # the new unit's name (edt1)
xdotool type --delay 30 unit1
sleep 0.3
click "$selection" 260 110           # 创建新单元
main="$(find_window '^unit1.tiku — 添加题库$')"
[ -n "$main" ] || fail "the main window did not show"
[ -d unit1 ] || fail "the unit folder was not created"
sleep 1

# A copied text opens the entry dialog.
TEXT='下列哪个数是质数？ 7 or 9'
printf '%s' "$TEXT" | xclip -quiet -selection clipboard >/dev/null 2>&1 &
PIDS+=("$!")
entry="$(find_window '^添加$')"
[ -n "$entry" ] || fail "copying a text opened no entry dialog"
sleep 0.5

# A copied picture becomes a BMP file of the unit folder, fed into that dialog.
convert -size 60x40 xc:white -fill red -draw 'rectangle 10,5 40,30' "$WORK/pic.png" ||
  fail "convert could not make the PNG"
xclip -quiet -selection clipboard -t image/png -i "$WORK/pic.png" >/dev/null 2>&1 &
PIDS+=("$!")

bmp_ready() {
  local f
  f="$(ls unit1/*.bmp 2>/dev/null | head -n 1)"
  [ -n "$f" ] || return 1
  [ "$(head -c 2 "$f")" = BM ] || return 1
  [ "$(od -An -tu4 -j2 -N4 "$f" | tr -d ' ')" = "$(stat -c %s "$f")" ]
}
wait_for 20 bmp_ready || fail "no whole BMP file appeared in unit1/"
BMP="$(ls unit1/*.bmp)"
[ "$(echo "$BMP" | wc -l)" = 1 ] || fail "more than one picture written: $BMP"
[ "$(od -An -tu4 -j18 -N4 "$BMP" | tr -d ' ')" = 60 ] || fail "BMP width is not 60"
[ "$(od -An -tu4 -j22 -N4 "$BMP" | tr -d ' ')" = 40 ] || fail "BMP height is not 40"
[ "$(od -An -tu2 -j28 -N2 "$BMP" | tr -d ' ')" = 24 ] || fail "BMP is not 24-bit"
PICNAME="$(basename "$BMP")"
sleep 1
[ "$(visible_windows '^添加$')" = 1 ] || fail "the picture opened a second entry dialog"

if [ -n "${TIKU_E2E_SHOT:-}" ]; then
  import -window root "$TIKU_E2E_SHOT" 2>/dev/null || echo "note: no screenshot taken"
fi

# What the editor copies itself is not captured: the explanation, typed,
# selected and copied with Ctrl+C, does not become the question's content.
click "$entry" 400 280               # the explanation (mmojiexi)
xdotool type --delay 30 explain
xdotool key ctrl+a ctrl+c
sleep 1
[ "$(xclip -o -selection clipboard 2>/dev/null)" = explain ] || fail "Ctrl+C in the explanation copied nothing"

# "保存" in the entry dialog hands the question to the list and closes it.
click "$entry" 148 537
entry_closed() { [ "$(visible_windows '^添加$')" = 0 ]; }
wait_for 10 entry_closed || fail "the entry dialog did not close on 保存"

# A copy made elsewhere after the editor's own is captured again: it opens
# an entry dialog, closed with 取消.
printf 'later' | xclip -quiet -selection clipboard >/dev/null 2>&1 &
PIDS+=("$!")
entry="$(find_window '^添加$')"
[ -n "$entry" ] || fail "a copy made after the editor's own opened no entry dialog"
sleep 0.5
click "$entry" 339 537
wait_for 10 entry_closed || fail "the entry dialog did not close on 取消"

# "保存" of the main window writes the bank: header, one question, trailer.
# Its place is the designed one below the list, which starts under the menu
# bar (18 pixels with this font; the button is 58 pixels tall, so its middle
# is hit also where the menu bar is some pixels taller).
LIST_TOP=18
click "$main" 479 $((LIST_TOP + 558))
BANK=unit1.tiku
bank_written() { [ "$(stat -c %s "$BANK" 2>/dev/null)" = $((3 * 2252)) ]; }
wait_for 10 bank_written ||
  fail "the bank file does not hold one question (size $(stat -c %s "$BANK" 2>/dev/null))"

field_is() {  # field_is OFFSET EXPECTED_FILE
  dd if="$BANK" bs=1 skip="$1" count="$(stat -c %s "$2")" status=none | cmp -s - "$2"
}
[ "$(od -An -td4 -j2252 -N4 "$BANK" | tr -d ' ')" = 1 ] || fail "the question's id is not 1"
[ "$(od -An -td4 -j$((2252 + 1036)) -N4 "$BANK" | tr -d ' ')" = 1 ] || fail "the answer is not A"
{ printf '%s' "$TEXT" | iconv -f UTF-8 -t GBK; printf '\0'; } >"$WORK/content"
field_is $((2252 + 34)) "$WORK/content" || fail "the content is not the copied text"
printf 'unit1\\%s\0' "$PICNAME" >"$WORK/picture"
field_is $((2252 + 1040)) "$WORK/picture" || fail "the picture field is not unit1\\$PICNAME"
printf 'explain\0' >"$WORK/explanation"
field_is $((2252 + 1240)) "$WORK/explanation" || fail "the explanation is not the text typed"

echo "PASS"
exit 0
