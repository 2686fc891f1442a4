#!/usr/bin/env bash
# Requests per second of GET /api/v1/health with keep-alive at 64 connections, measured with wrk
# against nginx serving a small static file on this machine in the same run; then the
# service's idle memory and start-up time (bench/startup_bench).
#   bench/http_health.sh [build-dir] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
for tool in wrk nginx curl; do
  command -v $tool >/dev/null || { echo "installing $tool" >&2; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk nginx-light curl >&2; }
done
ninja -C "$build" varnholt startup_bench >/dev/null

. bench/lib.sh
mkdir -p "$work/nginx/html"
printf '{"status":"ok"}\n' >"$work/nginx/html/health"
start_nginx application/json
start_service

rps() { wrk -t2 -c64 -d"${seconds}s" "$1" | awk '/Requests\/sec/ {print $2}'; }
# Alternate the two so that drift in the machine's speed hits both alike.
n1=$(rps "http://127.0.0.1:$nginx_port/health")
v1=$(rps "http://127.0.0.1:$service_port/api/v1/health")
n2=$(rps "http://127.0.0.1:$nginx_port/health")
v2=$(rps "http://127.0.0.1:$service_port/api/v1/health")
python3 - "$n1" "$v1" "$n2" "$v2" <<'PY'
import sys
n1, v1, n2, v2 = map(float, sys.argv[1:])
print(f"nginx static file:     {n1:10.0f} {n2:10.0f} req/s")
print(f"varnholt /api/v1/health: {v1:8.0f} {v2:10.0f} req/s")
print(f"ratio varnholt/nginx:  {v1/n1:10.2f} {v2/n2:10.2f}   target >= 0.5")
PY
"$build/bench/startup_bench" 5
