#!/usr/bin/env bash
# Makes every figure the documents show, each from a fixed seed, into docs/:
#   tutorial-share.png, tutorial-spread.png   the tutorial's study (docs/tutorial.md)
#   plot-share.png, plot-share-violin.png     plot's examples (scripts/plot_figures.sh)
#   sensitivity-morris.png, -sobol.png        the sensitivity guide's worked example
#   report.png                                the top of a summary's HTML report
#   example-movie.gif                         a run's movie (scripts/example_movie.sh)
#   web.png                                   the page after a default run
#   screenshot.png                            the window after a run (scripts/screenshot.sh)
# Usage: bash scripts/docs_figures.sh [FIGURE...]   (default: all; names as above, without
# extension: tutorial plots sensitivity report movie web window)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
# By name, as a reader types it: the commands appear in the figures' captions and reports.
export PATH="$PWD/build/release/cli:$PATH"
cli=trelvane-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tutorial() {
  (
    cd "$work"
    "$cli" sweep --dist-stress 0:1:5 --impact d,d^2 --replicates 20 --base-seed 1 \
      --out runs.csv --quiet
    "$cli" plot runs.csv --y share2_mean --color impact --out tutorial-share.png
    "$cli" plot runs.csv --kind violin --y share2 --color impact --out tutorial-spread.png
  )
  cp "$work"/tutorial-share.png "$work"/tutorial-spread.png docs/
}

plots() { bash scripts/plot_figures.sh "$cli"; }

sensitivity() {
  local factors=(--factor dist-stress=0.5:5 --factor distance-par=0:4 --factor strength-max=1:8
    --factor minority=10%:40% --factor radius=2:15:int --factor threshold=0:3)
  local method
  for method in morris sobol; do
    if [ "$method" = morris ]; then
      "$cli" design --method morris --samples 20 --spread 100 --seed 2026 "${factors[@]}" \
        --out "$work/$method.csv"
      replicates=4
    else
      "$cli" design --method saltelli --samples 512 --seed 2026 "${factors[@]}" \
        --out "$work/$method.csv"
      replicates=2
    fi
    "$cli" sweep --design "$work/$method.csv" --replicates "$replicates" --base-seed 2026 \
      --jobs 1 --quiet --out "$work/$method-rows.csv"
    "$cli" analyze --design "$work/$method.csv" --rows "$work/$method-rows.csv" \
      --response end_group2 --plot "docs/sensitivity-$method.png" >/dev/null
  done
}

report() {
  (
    cd "$work"
    trelvane-cli sweep --area all --impact all --dist-stress all --replicates 20 --base-seed 1 \
      --quiet --out study.csv --rounds-out study.rounds.csv
    trelvane-cli summarize study.csv --report study.html --rounds study.rounds.csv >/dev/null
  )
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1280,1600 \
    --screenshot="$PWD/docs/report.png" "file://$work/study.html" 2>/dev/null
}

movie() { bash scripts/example_movie.sh; }

web() {
  cmake --preset web >/dev/null
  cmake --build --preset web
  node bench/web_bench.mjs build/web build/release/bench/web_reference --screenshot docs/web.png
}

window() { bash scripts/screenshot.sh; }

figures=("$@")
[ ${#figures[@]} -gt 0 ] || figures=(tutorial plots sensitivity report movie web window)
for figure in "${figures[@]}"; do
  case $figure in
    tutorial | plots | sensitivity | report | movie | web | window) "$figure" ;;
    *)
      echo "docs_figures: '$figure' is not a figure; use tutorial plots sensitivity report movie web window" >&2
      exit 2
      ;;
  esac
  echo "made: $figure" >&2
done
