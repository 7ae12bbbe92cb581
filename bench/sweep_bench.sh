#!/usr/bin/env bash
# Sweep throughput over the whole option grid (800 combinations, fast engine), its scaling with
# 2 threads and with 2 MPI ranks, the rows of 8 and 16 ranks against one process, and its peak
# memory as the sweep grows. Each configuration
# runs three times, interleaved, and keeps its fastest time: the machines are shared and noisy.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/release/cli/trelvane-cli}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The grid 8 times (6400 runs, about 8 s on one core), so that mpirun's start-up (measured
# below) weighs little.
grid=(sweep --area all --dim-size all --dist-stress all --distance-par all --impact all
      --base-seed 2026 --quiet)

measure() {  # name, then the command; prints seconds and peak kilobytes
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$dir/$name.time" "$@"
  read -r seconds kilobytes <"$dir/$name.time"
  echo "$seconds $kilobytes"
}

best() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN { print (b < a ? b : a) }'; }
one=1e9 two=1e9 mpi=1e9
for _ in 1 2 3; do
  rm -f "$dir"/*.csv
  read -r t one_kb < <(measure one "$cli" "${grid[@]}" --replicates 8 --jobs 1 --out "$dir/one.csv")
  one=$(best "$one" "$t")
  read -r t two_kb < <(measure two "$cli" "${grid[@]}" --replicates 8 --jobs 2 --out "$dir/two.csv")
  two=$(best "$two" "$t")
  if command -v mpirun >/dev/null; then
    read -r t mpi_kb < <(measure mpi mpirun --allow-run-as-root --oversubscribe -n 2 \
      "$cli" "${grid[@]}" --replicates 8 --jobs 1 --out "$dir/mpi.csv")
    mpi=$(best "$mpi" "$t")
  fi
done
# Many ranks on 2 cores, one thread each: the same rows as one process, in run-id order.
many=()
if command -v mpirun >/dev/null; then
  for n in 8 16; do
    mpirun --allow-run-as-root --oversubscribe -n "$n" "$cli" "${grid[@]}" --replicates 8 \
      --rows 0:1600 --jobs 1 --ordered --out "$dir/ranks-$n.csv"
    if diff -q <(cut -d, -f1-32 "$dir/ranks-$n.csv") \
      <(cut -d, -f1-32 "$dir/one.csv" | sort -s -t, -k1,1n | head -n 1601) >/dev/null; then
      many+=("$n ranks: same rows")
    else
      many+=("$n ranks: ROWS DIFFER")
    fi
  done
fi
read -r big big_kb < <(measure big "$cli" "${grid[@]}" --replicates 32 --jobs 2 --out "$dir/big.csv")
start=
if command -v mpirun >/dev/null; then  # mpirun's start and end around a sweep of no runs
  read -r start _ < <(measure start mpirun --allow-run-as-root --oversubscribe -n 2 \
    "$cli" "${grid[@]}" --rows 0:0 --jobs 1 --out "$dir/none.csv")
fi

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "whole option grid 8 times, 6400 runs, fast engine"
echo "  --jobs 1       $(rate 6400 "$one") runs/s   (${one} s, peak ${one_kb} KB)"
echo "  --jobs 2       $(rate 6400 "$two") runs/s   (${two} s)   scaling $(ratio "$one" "$two")x"
command -v mpirun >/dev/null && echo "  2 MPI ranks    $(rate 6400 "$mpi") runs/s   (${mpi} s)   scaling $(ratio "$one" "$mpi")x (mpirun's start and end: ${start} s)"
for line in "${many[@]}"; do echo "  $line as --jobs 1, in run-id order (--ordered)"; done
echo "memory: 25600 runs peak ${big_kb} KB against 6400 runs peak ${two_kb} KB ($(ratio "$big_kb" "$two_kb")x)"
