#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: once with warnings as errors, once
# under AddressSanitizer and UndefinedBehaviorSanitizer; then checks the page (the model built to
# WebAssembly) in headless Chromium against the native program; then fuzzes the option and
# design-file parsing briefly with libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in test sanitize; do
  echo "== $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "== web" >&2
cmake --preset web >/dev/null
cmake --build --preset web
/usr/bin/node tests/web/page_test.mjs build/web build/test/cli/trelvane-cli

echo "== fuzz" >&2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/* "$corpus"/
./build/fuzz/tests/fuzz/options_fuzz -max_total_time="${TRELVANE_FUZZ_SECONDS:-60}" -timeout=10 \
  -print_final_stats=1 "$corpus" 2>&1 | tail -n 3
echo "fuzzing: no crash, hang or sanitizer report"
