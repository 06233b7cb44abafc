#!/usr/bin/env bash
# Idle cost of the running system: tavlo-kernel, the keypad simulator with one Pad20 and
# Runwright (offscreen) with a layout for it, no key pressed. After the system has settled it
# reports, for tavlo-kernel and Runwright, the CPU time used and the wake-ups per second (the
# times a thread went to sleep and was woken again) over the measuring time.
#
# Usage: bench/idle-cost.sh [BIN_DIR] [SECONDS]   (defaults: build/bin, 10)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$top/build/bin}" && pwd)
seconds=${2:-10}
source "$top/testing/main-road.sh"

main_road_begin

"$bin/tavlo-kernel" --no-uhid 2>"$work/kernel.err" &
kernel=$!
pids+=($kernel)
"$bin/tavlo-keypad-sim" serve pad20:0 >/dev/null 2>&1 &
pids+=($!)
wait_for "[ -S '$TAVLO_SIM_SOCKET' ] && [ -S '$TAVLO_BUS_SOCKET' ]" 10 ||
  { echo "the kernel host or the simulator did not start" >&2; exit 1; }
main_road_layout "$bin" "$work/key5.qz1"
"$bin/Runwright" >/dev/null 2>&1 &
manager=$!
pids+=($manager)
sleep 3

# CPU time in nanoseconds (schedstat) and voluntary context switches, summed over threads.
sample() {
  local pid=$1 cpu=0 wakeups=0 t
  for t in /proc/"$pid"/task/*; do
    read -r ns _ <"$t/schedstat" || continue
    cpu=$((cpu + ns))
    wakeups=$((wakeups + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")))
  done
  echo "$cpu $wakeups"
}

read -r k_cpu0 k_wake0 < <(sample "$kernel")
read -r m_cpu0 m_wake0 < <(sample "$manager")
sleep "$seconds"
read -r k_cpu1 k_wake1 < <(sample "$kernel")
read -r m_cpu1 m_wake1 < <(sample "$manager")

report() {
  awk -v name="$1" -v cpu="$2" -v wake="$3" -v s="$seconds" 'BEGIN {
    printf "%-13s %9.1f ms %8.3f %% %10.1f\n", name, cpu / 1e6, cpu / 1e7 / s, wake / s }'
}
printf "idle for %s s, one simulated Pad20, no key pressed\n" "$seconds"
printf "%-13s %12s %10s %10s\n" process "CPU time" "of a core" "wake-ups/s"
report tavlo-kernel $((k_cpu1 - k_cpu0)) $((k_wake1 - k_wake0))
report Runwright $((m_cpu1 - m_cpu0)) $((m_wake1 - m_wake0))
