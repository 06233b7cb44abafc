# Shared by the scripts that run the real programs along the main road (sourced, not run):
# a private set of run-time folders, a Pad20 layout assigned in the settings, and waiting.

# Makes a fresh folder $work and points every folder and socket the programs use into it; at
# exit the processes whose ids the caller adds to $pids are stopped and the folder is removed.
main_road_begin() {
  work=$(mktemp -d)
  pids=()
  trap main_road_end EXIT
  mkdir -p -m 0700 "$work/run"
  mkdir -p "$work/config/tavlo" "$work/data"
  export XDG_RUNTIME_DIR=$work/run
  export XDG_CONFIG_HOME=$work/config
  export XDG_DATA_HOME=$work/data
  export TAVLO_REGISTRY=$work/registry.db
  export TAVLO_BUS_SOCKET=$work/run/bus.sock
  export TAVLO_SIM_SOCKET=$work/run/keypad-sim.sock
  export TAVLO_DEVICES=sim
  export QT_QPA_PLATFORM=offscreen
}

# A program that has not ended 10 s after it was asked to is killed, and the script fails: a
# program must not hang on its way out.
main_road_end() {
  local status=$? pid tries
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    tries=100
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -gt 0 ]; do
      tries=$((tries - 1))
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "FAILED: $(ps -o args= -p "$pid") did not end within 10 s of SIGTERM" >&2
      kill -KILL "$pid" 2>/dev/null || true
      status=1
    fi
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$status"
}

# Writes a Pad20 layout (type 1, keys 0-19 on both layers) to $2 whose key 5 on layer 0 types
# "a" (0004,1004), and assigns it to unit 0 of the Pad20 (product id 641) in the manager's
# settings the way the designer does: Runwright.ini's sections mapped into the registry, the
# entries written there with the registry tool of $1.
main_road_layout() {
  local bin=$1 layout=$2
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
  local mapping='HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\IniFileMapping\Runwright.ini'
  "$bin/tavlo-reg" add "$mapping" /v Devices /d 'SYS:Corvany\Runwright\Devices' /f >/dev/null
  "$bin/tavlo-reg" add "$mapping" /v Layouts /d 'SYS:Corvany\Runwright\Layouts' /f >/dev/null
  "$bin/tavlo-reg" add 'HKLM\SOFTWARE\Corvany\Runwright\Devices' /v PID641ID0 /d Pad20 /f >/dev/null
  "$bin/tavlo-reg" add 'HKLM\SOFTWARE\Corvany\Runwright\Layouts' /v PID641ID0Application0 \
    /d "$layout" /f >/dev/null
}

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
  local tries=$(($2 * 10))
  while ! eval "$1" >/dev/null 2>&1; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then return 1; fi
    sleep 0.1
  done
}
