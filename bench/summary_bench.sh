#!/usr/bin/env bash
# `summarize` of 100,000 rows in 1,000 cells (100 runs each): the t intervals (the default), the
# bootstrap with 2000 resamples, and with --where; against plain reading of the same rows (cat),
# and its peak memory against 10,000 rows of the same cells, which grows with the runs only by
# the three numbers a run that the quantiles keep. Prints wall and CPU seconds and peak kilobytes.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/release/cli/trelvane-cli}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

source bench/measure.sh

# 1,000 cells played once each on a small grid.
"$cli" sweep --grid 20 --radius 2 --rounds 20 --minority 10%:10%:50% --impact all \
  --dist-stress 0.5:0.5:5 --dim-size all --distance-par 0,4 --base-seed 1 --quiet \
  --out "$dir/cells.csv"

# Each run copied `copies` times under new run ids, with its end split, rounds and last change
# moved so that no cell's runs are all equal.
copies() {  # copies
  awk -F, -v OFS=, -v c="$1" '
    NR == 1 { for (i = 1; i <= NF; ++i) at[$i] = i; print; next }
    { id = $at["run_id"]; total = $at["end_group1"] + $at["end_group2"]
      e2 = $at["end_group2"]; r = $at["rounds_run"]
      for (k = 0; k < c; ++k) {
        $at["run_id"] = id * c + k
        $at["end_group2"] = (e2 + 13 * k) % (total + 1); $at["end_group1"] = total - $at["end_group2"]
        $at["rounds_run"] = r + k % 7; $at["last_change"] = (r + k % 7 > 5) ? r + k % 7 - 5 : 0
        print } }' "$dir/cells.csv"
}
copies 100 >"$dir/rows.csv"
copies 10 >"$dir/rows-10k.csv"
cp "$dir/cells.csv.json" "$dir/rows.csv.json"
echo "rows: $(($(wc -l <"$dir/rows.csv") - 1))"

measure cat-100k cat "$dir/rows.csv"
measure summarize-100k-t "$cli" summarize "$dir/rows.csv" --out "$dir/t.csv"
measure summarize-10k-t "$cli" summarize "$dir/rows-10k.csv" --out "$dir/t10.csv"
measure summarize-100k-bootstrap-2000 "$cli" summarize "$dir/rows.csv" --ci bootstrap \
  --out "$dir/b.csv"
measure summarize-100k-where "$cli" summarize "$dir/rows.csv" --where 'minority<=30%' \
  --where 'impact=d|d^2' --out "$dir/w.csv"
echo "cells: $(($(wc -l <"$dir/t.csv") - 1)), kept by --where: $(($(wc -l <"$dir/w.csv") - 1))"
