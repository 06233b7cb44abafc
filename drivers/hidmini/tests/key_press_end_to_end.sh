#!/usr/bin/env bash
# The main road with real processes: a simulated Pad20's key 5 holds the macro 0004,1004; the
# manager plays it through the bus library into the kernel host, whose log must show the key's
# keyboard report and then the all-zero report.
#
# Usage: key_press_end_to_end.sh BIN_DIR [KERNEL_START]
#   BIN_DIR       the folder with every program (the build's bin/, or an installed bin/)
#   KERNEL_START  how tavlo-kernel is started; "socket": as the session's service manager
#                 starts it (tavlo-kernel.socket), on the first connection to the bus library's
#                 own socket, handed the listening socket (through systemd-socket-activate)
set -euo pipefail
bin=${1:?usage: key_press_end_to_end.sh BIN_DIR [socket]}
kernel_start=${2:-direct}
source "$(dirname "$0")/../../../testing/main-road.sh"

main_road_begin

fail() {
  echo "FAILED: $*" >&2
  echo "--- kernel log" >&2; cat "$work/kernel.log" >&2 || true
  echo "--- kernel errors" >&2; cat "$work/kernel.err" >&2 || true
  echo "--- manager output" >&2; cat "$work/manager.out" >&2 || true
  exit 1
}

if [ "$kernel_start" = socket ]; then
  command -v systemd-socket-activate >/dev/null ||
    fail "systemd-socket-activate is missing (Debian package systemd)"
  unset TAVLO_BUS_SOCKET
  mkdir -m 0700 "$XDG_RUNTIME_DIR/tavlo"
  systemd-socket-activate -l "$XDG_RUNTIME_DIR/tavlo/bus.sock" "$bin/tavlo-kernel" --log --no-uhid \
    >"$work/kernel.log" 2>"$work/kernel.err" &
  pids+=($!)
  wait_for "[ -S '$XDG_RUNTIME_DIR/tavlo/bus.sock' ]" 10 || fail "nothing listens on the bus socket"
else
  "$bin/tavlo-kernel" --log --no-uhid >"$work/kernel.log" 2>"$work/kernel.err" &
  pids+=($!)
  wait_for "grep -q 'serving the bus device' '$work/kernel.err'" 10 ||
    fail "the kernel host did not start"
fi

"$bin/tavlo-keypad-sim" serve pad20:0 >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for "[ -S '$TAVLO_SIM_SOCKET' ]" 10 || fail "the keypad simulator did not start"

main_road_layout "$bin" "$work/key5.qz1"

"$bin/Runwright" >"$work/manager.out" 2>&1 &
pids+=($!)

# The pad's LED report comes right after the manager has read its unit ID: a key pressed from
# then on is a change the poll sees. The key stays down until it has been played, however long
# a busy machine takes to start polling.
wait_for "'$bin/tavlo-keypad-sim' outputs pad20:0 | grep -q ." 20 || fail "the manager did not find the keypad"
"$bin/tavlo-keypad-sim" press pad20:0 5
wait_for "grep -q ' keyboard 00 00 00 00 00 00 00 04$' '$work/kernel.log'" 20 \
  || fail "no keyboard report of the key"
"$bin/tavlo-keypad-sim" release pad20:0 5
wait_for "sed -n '/ keyboard 00 00 00 00 00 00 00 04$/,\$p' '$work/kernel.log' | grep -q ' keyboard 00 00 00 00 00 00 00 00$'" 5 \
  || fail "no all-zero keyboard report after the key's report"
echo "key 5 reached the kernel's log"
