# Shared by the shell benchmarks (source it after setting `build`): a scratch directory removed
# on exit with every process started here, free ports, nginx and the service on loopback.
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

port() { python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'; }

# nginx serving the files put in $work/nginx/html with the given default media type and extra
# http-level directives; sets nginx_port.
start_nginx() {
  nginx_port=$(port)
  mkdir -p "$work/nginx/html" "$work/nginx/logs"
  # nginx workers may run as another user.
  chmod 755 "$work"; chmod -R a+rX "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  ${2:-}
  server { listen 127.0.0.1:$nginx_port; root $work/nginx/html; default_type $1; }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  pids+=($!)
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && return 0; sleep 0.1; done
  echo "nginx did not start" >&2
  return 1
}

# The service on a fresh data directory, once it answers; sets service_port and service_pid.
start_service() {
  service_port=$(port)
  "$build/cmd/varnholt/varnholt" -listen "127.0.0.1:$service_port" -data-dir "$work/data" 2>"$work/service.log" &
  service_pid=$!
  pids+=($service_pid)
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$service_port/api/v1/health" >/dev/null && return 0
    sleep 0.1
  done
  echo "the service did not start" >&2
  return 1
}
