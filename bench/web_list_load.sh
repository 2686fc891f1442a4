#!/usr/bin/env bash
# The browser application's list page: the gzipped script and style sheet the start page loads,
# and navigation → first rows in headless Chromium with 10,000 requirements (median of 10 cold
# loads), next to the list request alone. Needs a built service (scripts/setup) and web/ tools.
#   bench/web_list_load.sh [build-dir]    (BENCH_REQUIREMENTS, BENCH_ROUNDS override the sizes)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cd web
VARNHOLT=$PWD/../$build/cmd/varnholt/varnholt npx vitest run --project bench bench/list_load.test.ts
