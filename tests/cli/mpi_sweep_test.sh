#!/usr/bin/env bash
# The same sweep over 2 and 8 MPI ranks, with 2 threads and with 1 gives the same rows; an
# interrupted MPI sweep resumes to the same rows; killing rank 0 alone stops every rank. A design
# on standard input or a FIFO reaches every rank; a failure on either rank ends both with its
# message and exit code, and whole rows.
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

# A sweep's rows but their last column, the run's wall time.
rows() { tail -n +2 "$1" | sed 's/,[^,]*$//' | sort -t, -k1,1n; }
# Every row has the header's number of fields.
whole() { awk -F, 'NR == 1 { n = NF; next } NF != n { exit 1 }' "$1"; }
[ "$(head -n 1 "$dir/mpi.csv")" = "$(head -n 1 "$dir/one.csv")" ] || { echo "headers differ"; exit 1; }
[ "$(rows "$dir/mpi.csv" | wc -l)" -eq 40 ] || { echo "expected 40 rows"; exit 1; }
diff <(rows "$dir/mpi.csv") <(rows "$dir/one.csv")
diff <(rows "$dir/threads.csv") <(rows "$dir/one.csv")

# 8 ranks on 2 cores, one thread each: the rows of one process, in run-id order with --ordered.
"$mpirun" --allow-run-as-root --oversubscribe -n 8 "$cli" "${sweep[@]}" --jobs 1 --out "$dir/eight.csv"
diff <(rows "$dir/eight.csv") <(rows "$dir/one.csv")
"$mpirun" --allow-run-as-root --oversubscribe -n 8 "$cli" "${sweep[@]}" --jobs 1 --ordered \
  --out "$dir/eight-ordered.csv"
diff <(tail -n +2 "$dir/eight-ordered.csv" | sed 's/,[^,]*$//') <(rows "$dir/one.csv")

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
# A design on standard input or in a FIFO is read by rank 0 and reaches every rank.
printf 'area,dim-size,rounds\n50x50,1,50\n40x40,2,50\n30x30,1,50\n35x35,2,50\n' >"$dir/design.csv"
single=(sweep --base-seed 5 --quiet --jobs 1)
"$cli" "${single[@]}" --design "$dir/design.csv" --out "$dir/design-one.csv"
timeout 60 "${ranks[@]}" "$cli" "${single[@]}" --design - --out "$dir/stdin.csv" <"$dir/design.csv"
diff <(rows "$dir/stdin.csv") <(rows "$dir/design-one.csv")
mkfifo "$dir/fifo"
cat "$dir/design.csv" >"$dir/fifo" &
timeout 60 "${ranks[@]}" "$cli" "${single[@]}" --design "$dir/fifo" --out "$dir/fifo.csv"
diff <(rows "$dir/fifo.csv") <(rows "$dir/design-one.csv")

# A failure on one rank while rows are written ends both ranks at once, with the failure's exit
# code and message from rank 0, and the rows written stay whole. Each case: the program on rank
# 0, on rank 1 (a write limit on one of them stands for a full disk), more arguments, the code
# and the message.
many=(sweep --area all --impact all --replicates 50 --rounds 50 --base-seed 1 --quiet --jobs 1)
limit=(prlimit --fsize=3000)
failures=(
  "rank0|${limit[*]} $cli|$cli||3|--out: cannot write '$dir/fail.csv': File too large"
  "rank1|$cli|${limit[*]} $cli|--detail $dir/detail|3|--detail: cannot write '$dir/detail/run-"
)
for case in "${failures[@]}"; do
  IFS='|' read -r name first second more code message <<<"$case"
  rm -rf "$dir/fail.csv" "$dir/fail.csv.json" "$dir/detail"
  set +e
  # shellcheck disable=SC2086
  timeout 60 "$mpirun" --allow-run-as-root --oversubscribe -n 1 $first "${many[@]}" $more \
    --out "$dir/fail.csv" : -n 1 $second "${many[@]}" $more --out "$dir/fail.csv" \
    >/dev/null 2>"$dir/fail.err"
  got=$?
  set -e
  [ "$got" -eq "$code" ] || { echo "$name: exit code $got, not $code"; cat "$dir/fail.err"; exit 1; }
  [ "$(grep -cF "trelvane-cli: $message" "$dir/fail.err")" -eq 1 ] ||
    { echo "$name: not one message $message"; cat "$dir/fail.err"; exit 1; }
  [ "$(tail -c 1 "$dir/fail.csv" | od -An -c | tr -d ' ')" = '\n' ] || { echo "$name: a torn row"; exit 1; }
  whole "$dir/fail.csv" || { echo "$name: a row is not whole"; exit 1; }
done

# Value lists that do not fit together are refused before any output is made.
set +e
message=$(timeout 60 "${ranks[@]}" "$cli" sweep --dist-stress 1,1e300 --distance-par 4,2000 \
  --impact d^2 --quiet --out "$dir/unfit.csv" 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 2 ] || { echo "exit code $code, not 2"; exit 1; }
[ "$(grep -c "2000 with a dist-stress of 1e+300 is not accepted" <<<"$message")" -eq 1 ] ||
  { echo "$message"; exit 1; }
[ ! -e "$dir/unfit.csv" ] || { echo "an output was made for lists that do not fit"; exit 1; }

# Rank 0 killed alone, once it has written rows: the other ranks stop too, and every row in the
# output is whole.
long=(sweep --area all --impact all --replicates 1000 --rounds 50 --base-seed 1 --quiet --jobs 1)
"$mpirun" --allow-run-as-root --oversubscribe -n 4 "$cli" "${long[@]}" --out "$dir/killed.csv" \
  >/dev/null 2>&1 &
launcher=$!
for _ in $(seq 100); do
  [ -f "$dir/killed.csv" ] && [ "$(wc -l <"$dir/killed.csv")" -gt 10 ] && break
  sleep 0.1
done
mapfile -t rankPids < <(pgrep -P "$launcher")
[ "${#rankPids[@]}" -eq 4 ] || { echo "expected 4 ranks, found ${#rankPids[@]}"; exit 1; }
for pid in "${rankPids[@]}"; do
  if tr '\0' '\n' <"/proc/$pid/environ" | grep -qx OMPI_COMM_WORLD_RANK=0; then kill -9 "$pid"; fi
done
set +e
timeout 30 tail --pid="$launcher" -f /dev/null
kill -0 "$launcher" 2>/dev/null && { kill "$launcher"; echo "the other ranks kept playing"; exit 1; }
wait "$launcher"
code=$?
set -e
[ "$code" -ne 0 ] || { echo "the sweep ended well without its rank 0"; exit 1; }
# A process's state, read once (empty when it is gone): it may go between two looks.
state() { awk '{print $3}' "/proc/$1/stat" 2>/dev/null || true; }
for pid in "${rankPids[@]}"; do
  for _ in $(seq 100); do
    case "$(state "$pid")" in '' | Z) break ;; esac
    sleep 0.1
  done
  case "$(state "$pid")" in '' | Z) ;; *) echo "rank process $pid still plays"; exit 1 ;; esac
done
[ "$(tail -c 1 "$dir/killed.csv" | od -An -c | tr -d ' ')" = '\n' ] || { echo "a torn row"; exit 1; }
whole "$dir/killed.csv" || { echo "a row is not whole"; exit 1; }
echo "MPI sweep: same rows over 2 and 8 ranks, 2 threads and 1; designs from pipes; failures on"
echo "either rank end both; rank 0 killed stops the others"
