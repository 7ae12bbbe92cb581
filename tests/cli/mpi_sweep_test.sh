#!/usr/bin/env bash
# The same sweep over 2 MPI ranks, with 2 threads and with 1 gives the same rows; an interrupted
# MPI sweep resumes to the same rows.
set -euo pipefail
mpirun=$1
cli=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sweep=(sweep --area all --impact all --dim-size all --rounds 50 --base-seed 2026 --quiet)
ranks=("$mpirun" --allow-run-as-root --oversubscribe -n 2)

"${ranks[@]}" "$cli" "${sweep[@]}" --jobs 1 --out "$dir/mpi.csv"
"$cli" "${sweep[@]}" --jobs 2 --out "$dir/threads.csv"
"$cli" "${sweep[@]}" --jobs 1 --out "$dir/one.csv"

rows() { tail -n +2 "$1" | cut -d, -f1-32 | sort -t, -k1,1n; }
[ "$(head -n 1 "$dir/mpi.csv")" = "$(head -n 1 "$dir/one.csv")" ] || { echo "headers differ"; exit 1; }
[ "$(rows "$dir/mpi.csv" | wc -l)" -eq 40 ] || { echo "expected 40 rows"; exit 1; }
diff <(rows "$dir/mpi.csv") <(rows "$dir/one.csv")
diff <(rows "$dir/threads.csv") <(rows "$dir/one.csv")

# An MPI sweep cut off in the middle of a row continues where it stopped.
head -c 3000 "$dir/one.csv" > "$dir/resumed.csv"
"${ranks[@]}" "$cli" "${sweep[@]}" --jobs 1 --out "$dir/resumed.csv" --resume
diff <(rows "$dir/resumed.csv") <(rows "$dir/one.csv")
[ "$(tail -n +2 "$dir/resumed.csv" | wc -l)" -eq 40 ] || { echo "a run was written twice"; exit 1; }

# A bad argument ends every rank with one message and exit code 2.
set +e
message=$("${ranks[@]}" "$cli" sweep --area 20x30 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 2 ] || { echo "exit code $code, not 2"; exit 1; }
[ "$(grep -c "'20x30' is not accepted" <<<"$message")" -eq 1 ] || { echo "$message"; exit 1; }
echo "MPI sweep: same rows over 2 ranks, 2 threads and 1"
