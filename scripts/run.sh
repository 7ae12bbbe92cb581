#!/usr/bin/env bash
# Installs what is missing, builds the programs optimised, and starts Trelvane's window.
# Without a display it says so and names the headless program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec ./build/release/app/trelvane "$@"
