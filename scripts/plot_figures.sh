#!/usr/bin/env bash
# Plays a small study with a fixed base seed and draws the example figures of `plot` into docs/:
# the mean end share of group 2 by radius (spaced by value), coloured by minority, a panel per
# impact; and the distribution of the end share per minority, where means hide two modes.
# Usage: scripts/plot_figures.sh [TRELVANE_CLI]   (default: the test build's program)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/test/cli/trelvane-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" sweep --grid 30 --radius 1,2,4,8,14 --minority 20%,35%,50% --impact d,RU --rounds 200 \
  --replicates 40 --base-seed 20261216 --quiet --out "$work/study.csv"
"$cli" plot "$work/study.csv" --y share2_mean --x radius --color minority --facet impact \
  --out docs/plot-share.png
"$cli" plot "$work/study.csv" --y share2 --kind violin --x minority --color impact \
  --out docs/plot-share-violin.png
echo "wrote docs/plot-share.png and docs/plot-share-violin.png"
