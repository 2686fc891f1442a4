#!/usr/bin/env bash
# Download throughput of a 50 MiB document, whole and as 4 KiB ranges, against nginx serving
# the same bytes from the same disk in the same run; then the service's peak resident memory
# after serving a 1 MiB file and after serving the 50 MiB one (it must not grow with the size).
#   bench/download_bench.sh [build-dir] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-10}
for tool in wrk nginx curl; do
  command -v $tool >/dev/null || { echo "installing $tool" >&2; DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk nginx-light curl >&2; }
done
ninja -C "$build" varnholt >/dev/null

. bench/lib.sh

# A PDF-looking file of $2 bytes at $1.
makepdf() { { printf '%%PDF-1.7\n'; head -c $(($2 - 9)) /dev/urandom; } >"$1"; }

makepdf "$work/big.pdf" $((50 << 20))
makepdf "$work/small.pdf" $((1 << 20))

mkdir -p "$work/nginx/html"
cp "$work/big.pdf" "$work/nginx/html/big.pdf"
start_nginx application/pdf "sendfile off;"
start_service

upload() { curl -sf -F "file=@$1;filename=$2" "http://127.0.0.1:$service_port/api/v1/documents?retain=true" | python3 -c 'import json,sys;print(json.load(sys.stdin)["id"])'; }
small_id=$(upload "$work/small.pdf" small.pdf)
big_id=$(upload "$work/big.pdf" big.pdf)
svc="http://127.0.0.1:$service_port/api/v1/documents"
hwm() { awk '/VmHWM/ {print $2}' "/proc/$service_pid/status"; }

# Peak memory: many downloads of the small file, then of the big one.
for _ in $(seq 20); do curl -sf "$svc/$small_id/download" -o /dev/null; done
hwm_small=$(hwm)
for _ in $(seq 5); do curl -sf "$svc/$big_id/download" -o /dev/null; done
hwm_big=$(hwm)

# Whole-file throughput: sequential downloads for the given time, in MiB/s.
whole() {
  python3 - "$1" "$seconds" <<'PY'
import subprocess, sys, time
url, secs = sys.argv[1], float(sys.argv[2])
n, start = 0, time.monotonic()
while time.monotonic() - start < secs:
    subprocess.run(["curl", "-sf", url, "-o", "/dev/null"], check=True)
    n += 1
print(f"{n * 50 / (time.monotonic() - start):.0f}")
PY
}
rps() { wrk -t2 -c16 -d"${seconds}s" -H "Range: bytes=$2" "$1" | awk '/Requests\/sec/ {print $2}'; }

nw=$(whole "http://127.0.0.1:$nginx_port/big.pdf")
vw=$(whole "$svc/$big_id/download")
nr=$(rps "http://127.0.0.1:$nginx_port/big.pdf" 26214400-26218495)
vr=$(rps "$svc/$big_id/download" 26214400-26218495)
python3 - "$nw" "$vw" "$nr" "$vr" "$hwm_small" "$hwm_big" <<'PY'
import sys
nw, vw, nr, vr, hs, hb = map(float, sys.argv[1:])
print(f"whole 50 MiB file:   nginx {nw:8.0f} MiB/s   varnholt {vw:8.0f} MiB/s   ratio {vw/nw:.2f} (target >= 0.7)")
print(f"4 KiB ranges:        nginx {nr:8.0f} req/s   varnholt {vr:8.0f} req/s   ratio {vr/nr:.2f}")
print(f"peak RSS after 1 MiB downloads {hs/1024:.1f} MiB, after 50 MiB downloads {hb/1024:.1f} MiB (growth {(hb-hs)/1024:.1f} MiB)")
PY
