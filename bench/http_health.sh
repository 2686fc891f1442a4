#!/usr/bin/env bash
# Requests per second of GET /api/v1/health with keep-alive at 64 connections, measured with wrk
# against nginx serving a small static file on this machine in the same run; then the
# service's idle memory and start-up time (bench/startup_bench).
#   bench/http_health.sh [build-dir] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
for tool in wrk nginx; do
  command -v $tool >/dev/null || { echo "installing $tool" >&2; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk nginx-light >&2; }
done
ninja -C "$build" varnholt startup_bench >/dev/null

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

port() { python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }

nginx_port=$(port)
mkdir -p "$work/nginx/html" "$work/nginx/logs"
printf '{"status":"ok"}\n' >"$work/nginx/html/health"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$nginx_port; root $work/nginx/html; default_type application/json; }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)

service_port=$(port)
"$build/cmd/varnholt/varnholt" -listen "127.0.0.1:$service_port" -data-dir "$work/data" 2>"$work/service.log" &
pids+=($!)
sleep 1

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
