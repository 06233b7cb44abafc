#!/usr/bin/env bash
# The main road with real processes: a simulated Pad20's key 5 holds the macro 0004,1004; the
# manager plays it through the bus library into the kernel host, whose log must show the key's
# keyboard report and then the all-zero report.
#
# Usage: key_press_end_to_end.sh BIN_DIR   (the build's bin/ with every program)
set -euo pipefail
bin=${1:?usage: key_press_end_to_end.sh BIN_DIR}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 0700 "$work/run"
mkdir -p "$work/config/tavlo"
export XDG_RUNTIME_DIR=$work/run
export XDG_CONFIG_HOME=$work/config
export TAVLO_REGISTRY=$work/registry.db
export TAVLO_BUS_SOCKET=$work/run/bus.sock
export TAVLO_SIM_SOCKET=$work/run/keypad-sim.sock
export TAVLO_DEVICES=sim
export QT_QPA_PLATFORM=offscreen

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
  local tries=$(( $2 * 10 ))
  while ! eval "$1" >/dev/null 2>&1; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then return 1; fi
    sleep 0.1
  done
}

fail() {
  echo "FAILED: $*" >&2
  echo "--- kernel log" >&2; cat "$work/kernel.log" >&2 || true
  echo "--- kernel errors" >&2; cat "$work/kernel.err" >&2 || true
  echo "--- manager output" >&2; cat "$work/manager.out" >&2 || true
  exit 1
}

"$bin/tavlo-kernel" --log --no-uhid >"$work/kernel.log" 2>"$work/kernel.err" &
pids+=($!)
wait_for "grep -q 'serving the bus device' '$work/kernel.err'" 10 || fail "the kernel host did not start"

"$bin/tavlo-keypad-sim" serve pad20:0 >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for "[ -S '$TAVLO_SIM_SOCKET' ]" 10 || fail "the keypad simulator did not start"

# A Pad20 layout (type 1, keys 0-19 on both layers) with the macro on key 5 of layer 0.
layout=$work/key5.qz1
{
  printf '1\r\n'
  for layer in 0 1; do
    for key in $(seq 0 19); do
      if [ "$layer" = 0 ] && [ "$key" = 5 ]; then
        printf '5,0,1,"a",0,0,0,"0004,1004,"\r\n'
      else
        printf '%s,%s,0,"",0,0,0,""\r\n' "$key" "$layer"
      fi
    done
  done
} >"$layout"

# Assigned to unit 0 of the Pad20 (product id 641) in the manager's settings, as the designer
# assigns it: Runwright.ini's sections mapped into the registry, the entries written there.
mapping='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\IniFileMapping\Runwright.ini'
"$bin/tavlo-reg" add "$mapping" /v Devices /d 'SYS:Corvany\Runwright\Devices' /f >/dev/null
"$bin/tavlo-reg" add "$mapping" /v Layouts /d 'SYS:Corvany\Runwright\Layouts' /f >/dev/null
"$bin/tavlo-reg" add 'HKLM\SOFTWARE\Corvany\Runwright\Devices' /v PID641ID0 /d Pad20 /f >/dev/null
"$bin/tavlo-reg" add 'HKLM\SOFTWARE\Corvany\Runwright\Layouts' /v PID641ID0Application0 /d "$layout" /f \
  >/dev/null

"$bin/Runwright" >"$work/manager.out" 2>&1 &
pids+=($!)

# A key pressed while the manager enumerates is taken by its reads of the unit ID and never seen
# as a press. The enumeration ends with the LED report to the keypad; polling starts right after.
wait_for "[ -n \"\$('$bin/tavlo-keypad-sim' outputs pad20:0)\" ]" 20 \
  || fail "the manager did not find the keypad"
sleep 1
"$bin/tavlo-keypad-sim" press pad20:0 5
sleep 0.3
"$bin/tavlo-keypad-sim" release pad20:0 5

wait_for "grep -q ' keyboard 00 00 00 00 00 00 00 04$' '$work/kernel.log'" 10 \
  || fail "no keyboard report of the key"
wait_for "sed -n '/ keyboard 00 00 00 00 00 00 00 04$/,\$p' '$work/kernel.log' | grep -q ' keyboard 00 00 00 00 00 00 00 00$'" 5 \
  || fail "no all-zero keyboard report after the key's report"
echo "key 5 reached the kernel's log"
