#!/usr/bin/env bash
# Sensitivity studies at scale: `design` writing 10^6 rows (six plain factors, and six run
# options that each row checks), and `analyze` reading 10^6 rows of a Saltelli design with 1000
# bootstrap resamples on one thread and on all cores; and its peak memory as the same points get
# 4 replicates instead of 1, which must not grow with them. Prints wall and CPU seconds and
# peak kilobytes.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/release/cli/trelvane-cli}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

source bench/measure.sh

plain=()
for x in a b c d e f; do plain+=(--factor "$x=0:1"); done
options=(--factor dist-stress=0.5:5 --factor distance-par=0:4 --factor strength-max=1:8
         --factor minority=10%:40% --factor radius=2:15:int --factor threshold=0:3)

measure design-sobol-plain "$cli" design --method sobol --samples 1000000 "${plain[@]}" \
  --out "$dir/sobol.csv"
measure design-lhs-options "$cli" design --method lhs --samples 1000000 "${options[@]}" \
  --out "$dir/lhs.csv"

# A response of the six factors, replicates moved by +-0.1 in turn.
respond() {  # design, replicates
  awk -F, -v r="$2" 'NR == 1 { print $0 ",y"; next }
    { y = $2 + 2 * $3 * $4 + sin(6 * $5) + $6 * $6  # $1 is the point
      for (i = 0; i < r; ++i) printf "%s,%.17g\n", $0, y + (i % 2 ? -0.1 : 0.1) }' "$1"
}

"$cli" design --method saltelli --samples 125000 "${plain[@]}" --out "$dir/big.csv"
respond "$dir/big.csv" 1 >"$dir/big-rows.csv"
measure analyze-1e6-jobs1 "$cli" analyze --design "$dir/big.csv" --rows "$dir/big-rows.csv" \
  --response y --jobs 1 --out "$dir/i1.csv"
measure analyze-1e6-all-cores "$cli" analyze --design "$dir/big.csv" --rows "$dir/big-rows.csv" \
  --response y --out "$dir/i2.csv"
cmp -s "$dir/i1.csv" "$dir/i2.csv" && echo "indices the same on 1 thread and on all cores"

"$cli" design --method saltelli --samples 31250 "${plain[@]}" --out "$dir/mid.csv"
respond "$dir/mid.csv" 1 >"$dir/mid-1.csv"
respond "$dir/mid.csv" 4 >"$dir/mid-4.csv"
measure analyze-250k-points-1-replicate "$cli" analyze --design "$dir/mid.csv" \
  --rows "$dir/mid-1.csv" --response y --out "$dir/m1.csv"
measure analyze-250k-points-4-replicates "$cli" analyze --design "$dir/mid.csv" \
  --rows "$dir/mid-4.csv" --response y --out "$dir/m4.csv"
