#!/usr/bin/env bash
# A sweep of a billion runs sliced by --rows starts at once in little memory: the runs to play
# are intervals, never a list. Under AddressSanitizer, which reserves terabytes of address space
# and so cannot run under `ulimit -v`, the peak resident memory is checked instead.
set -euo pipefail
cli=$1
sanitized=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
big=(sweep --replicates 1000000000 --rounds 50 --base-seed 1 --quiet --jobs 2)

limited() {  # runs the command within 1.5 GB of address space, or reports its peak memory
  if [ "$sanitized" = 1 ]; then
    /usr/bin/time -f %M -o "$dir/peak" "$@"
    [ "$(cat "$dir/peak")" -lt 400000 ] || { echo "peak $(cat "$dir/peak") KB"; exit 1; }
  else
    (ulimit -v 1500000 && exec "$@")
  fi
}

limited "$cli" "${big[@]}" --rows 0:100,999999950: --out "$dir/big.csv"
ids=$(tail -n +2 "$dir/big.csv" | cut -d, -f1 | sort -n)
[ "$(wc -l <<<"$ids")" -eq 150 ] || { echo "expected 150 rows"; exit 1; }
[ "$(head -n 1 <<<"$ids"),$(tail -n 1 <<<"$ids")" = "0,999999999" ] || { echo "wrong ids"; exit 1; }

# A resume reads the runs done into intervals and plays the rest of the slices asked for.
limited "$cli" "${big[@]}" --rows 0:120,999999950: --out "$dir/big.csv" --resume
[ "$(tail -n +2 "$dir/big.csv" | wc -l)" -eq 170 ] || { echo "expected 170 rows"; exit 1; }

# Past the design is bad input.
set +e
message=$("$cli" "${big[@]}" --rows 999999999:1000000001 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 2 ] && grep -q "each within 0:1000000000" <<<"$message" || { echo "$message"; exit 1; }
echo "a billion runs sliced: 170 rows within the memory limit"
