#!/usr/bin/env bash
# Builds trelvane-cli and makes the example movie docs/example-movie.gif: a 48 x 48 grid in the
# group-code view with a neighbourhood of radius 3, its scattered minority gathering into
# clusters and taking most of the grid (25 rounds, about 6 seconds, some 160 KB).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trelvane-cli
mkdir -p docs
./build/release/cli/trelvane-cli run --seed 7 --grid 48 --radius 3 --dim-size 2 --rounds 200 \
  --movie docs/example-movie.gif >/dev/null
echo "docs/example-movie.gif: $(identify docs/example-movie.gif | wc -l) frames," \
  "$(stat -c %s docs/example-movie.gif) bytes"
