#!/usr/bin/env bash
# Installs what is missing, builds the programs optimised, and starts Trelvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec ./build/release/cli/trelvane-cli run "$@"
