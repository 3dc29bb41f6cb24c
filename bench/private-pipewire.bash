# Sourced by the Linux measuring scripts: a PipeWire server of their own.
#
# start_private_pipewire ROOT CONFIGURATION makes ROOT's private runtime (0700),
# home, state, data and configuration directories, writes CONFIGURATION as the
# server's drop-in (its devices), exports what a client of that server needs, and
# starts a session bus, pipewire and wireplumber, whose pids it adds to the front of
# the caller's `pids` array for the caller to stop.
start_private_pipewire() {
  local root=$1
  mkdir -p "$root"/{runtime,home,state,data,config/pipewire/pipewire.conf.d}
  chmod 700 "$root/runtime"
  printf '%s\n' "$2" >"$root/config/pipewire/pipewire.conf.d/devices.conf"
  export XDG_RUNTIME_DIR=$root/runtime PIPEWIRE_RUNTIME_DIR=$root/runtime PIPEWIRE_REMOTE=pipewire-0
  export HOME=$root/home XDG_STATE_HOME=$root/state XDG_CONFIG_HOME=$root/config
  export XDG_DATA_HOME=$root/data
  local printed
  printed=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 \
    --address="unix:path=$root/runtime/bus")
  export DBUS_SESSION_BUS_ADDRESS=$(head -1 <<<"$printed")
  pids=("$(tail -1 <<<"$printed")" "${pids[@]}")
  pipewire >"$root/pipewire.log" 2>&1 &
  pids=("$!" "${pids[@]}")
  sleep 1
  wireplumber >"$root/wireplumber.log" 2>&1 &
  pids=("$!" "${pids[@]}")
  sleep 2
}
