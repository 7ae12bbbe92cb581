# Sourced by the benchmark scripts: `measure NAME COMMAND...` runs the command once and prints its
# wall and CPU seconds and peak kilobytes (GNU time). The caller sets `dir`, a scratch folder.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$dir/$name.time" "$@" >/dev/null
  read -r wall user system kilobytes <"$dir/$name.time"
  echo "$name: $wall s wall, $(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') s CPU, $kilobytes kB"
}
