#!/usr/bin/env bash
# Start-up of the designer against a bare Qt main window with one menu, side by side on one
# private X server: each round starts the bare window and then Plotwell (an empty Pad20 layout,
# its registry holding four recent files), timing each from its start until its window is
# mapped. Prints the best of the rounds for each and their ratio, Plotwell / bare; then the same
# for the first paint of the window, for information (the designer has far more to draw).
#
# Usage: bench/startup-ratio.sh [BIN_DIR] [ROUNDS]   (defaults: build/bin, 5)
# The X server is Xvfb on a free display number (or $STARTUP_DISPLAY, e.g. :260). A probe that
# fails (no window within 30 s, the program ended, an error of the display) ends the run at
# once with its message and a non-zero status.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$top/build/bin}" && pwd)
rounds=${2:-5}
source "$top/testing/main-road.sh"

main_road_begin
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb

if [ -n "${STARTUP_DISPLAY:-}" ]; then
  Xvfb "$STARTUP_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  display=$STARTUP_DISPLAY
  wait_for "[ -S /tmp/.X11-unix/X${display#:} ]" 10 || { echo "Xvfb did not start" >&2; exit 1; }
else
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  wait_for "[ -s '$work/display' ]" 10 || { echo "Xvfb did not start" >&2; exit 1; }
  display=:$(cat "$work/display")
fi
export DISPLAY=$display

# The designer starts as it does for a user who has used it before: the registry exists and
# holds four recent files.
for n in 1 2 3 4; do
  "$bin/tavlo-reg" add 'HKLM\Software\Corvany\Plotwell' /v "file$n" /d "$work/layout$n.qz1" /f \
    >/dev/null
done

best() { sort -n | head -1; }
# Times one start of a program into $figure.
timed() {
  local status=0
  figure=$("$bin/startup_probe" --timeout 30 "$@") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "startup-ratio.sh: startup_probe $* failed with status $status" >&2
    exit "$status"
  fi
}
# Best of the rounds for one way of timing ("--map" or nothing for the first paint).
compare() {
  local how=$1 label=$2 bare=() plotwell=() b p figure
  for ((round = 1; round <= rounds; round++)); do
    timed $how "$bin/bare_window"
    bare+=("$figure")
    timed $how "$bin/Plotwell"
    plotwell+=("$figure")
  done
  b=$(printf '%s\n' "${bare[@]}" | best)
  p=$(printf '%s\n' "${plotwell[@]}" | best)
  printf '%s, best of %s:\n' "$label" "$rounds"
  printf '  bare window %7.1f ms (of %s)\n' "$b" "${bare[*]}"
  printf '  Plotwell    %7.1f ms (of %s)\n' "$p" "${plotwell[*]}"
  awk -v p="$p" -v b="$b" 'BEGIN { printf "  ratio %.2f\n", p / b }'
}
compare --map "window mapped"
compare "" "first paint"
