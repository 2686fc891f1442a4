#!/usr/bin/env bash
# The browser application's settings import: choosing a file of 10,000 items until the preview
# dialog shows its changes, in headless Chromium (median of 6 cold pages), next to the preview
# request alone. Needs a built service (scripts/setup) and web/ tools.
#   bench/web_settings_preview.sh [build-dir]    (BENCH_ITEMS, BENCH_ROUNDS override the sizes)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cd web
VARNHOLT=$PWD/../$build/cmd/varnholt/varnholt npx vitest run --project bench bench/settings_preview.test.ts
