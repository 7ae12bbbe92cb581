#!/usr/bin/env bash
# What the spatial measures cost, in the optimised build: the start and end measures of each run
# and the measures of every round, over the window's option grid (800 combinations, one core),
# against the same runs without them; and the measures of a 2000 x 2000 grid. Then the same
# sweep end to end with its rounds table, with and without --measures. Processor time (user and
# system), best of five, in turns: steadier than wall time on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
"$build/bench/measures_bench" 5
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
grid=(sweep --area all --dim-size all --dist-stress all --distance-par all --impact all
      --base-seed 2026 --quiet --jobs 1 --out "$dir/o.csv" --rounds-out "$dir/r.csv")
seconds() { /usr/bin/time -f "%U %S" -o "$dir/t" "$@" && awk '{ print $1 + $2 }' "$dir/t"; }
plain=1e9 measured=1e9
for _ in 1 2 3 4 5; do
  rm -f "$dir"/*.csv "$dir"/*.json
  t=$(seconds "$build/cli/trelvane-cli" "${grid[@]}")
  plain=$(awk -v a="$plain" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  rm -f "$dir"/*.csv "$dir"/*.json
  t=$(seconds "$build/cli/trelvane-cli" "${grid[@]}" --measures)
  measured=$(awk -v a="$measured" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
done
echo "sweep_rounds_out_seconds,$plain,s"
echo "sweep_rounds_out_measures_seconds,$measured,s"
awk -v a="$plain" -v b="$measured" 'BEGIN { printf "sweep_per_round_overhead,%.1f,%%\n", 100 * (b / a - 1) }'
