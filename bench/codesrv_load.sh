#!/usr/bin/env bash
# Load comparison of codesrv against nginx on this machine, run by hand (not in CI).
#
# codesrv answers bkMirror calls with a 1 KB body; nginx (one worker) serves a
# 1 KB static file. Both are driven by wrk over keep-alive connections from
# 127.0.0.1, with 8 and 64 connections; codesrv runs with -mt 64 and -mt 1. The
# script prints requests per second and the 99th-percentile latency of each run
# and the ratio of codesrv's rate to nginx's. It installs wrk and nginx-light
# when they are missing (root or sudo), builds codesrv without sanitizers in
# build/bench-load, and stops every server it started.
#
# Usage: bench/codesrv_load.sh [seconds per run, default 10]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
duration=${1:-10}

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >/dev/null
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

build=$top/build/bench-load
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREL_SANITIZE=OFF -DTREL_BENCH=OFF >/dev/null
cmake --build "$build" --target codesrv >/dev/null

work=$(mktemp -d /tmp/codesrv-load.XXXXXX)
chmod 755 "$work"  # nginx workers read the static file as an unprivileged user
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
wait_port() {
  for _ in $(seq 1 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2
  return 1
}

head -c 1024 /dev/zero | tr '\0' 'x' > "$work/body1k"
mkdir -p "$work/www"
cp "$work/body1k" "$work/www/file1k"
body=$(cat "$work/body1k")
cat > "$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = "$body"
wrk.headers["Content-Type"] = "text/xml"
LUA

# nginx: one worker, static file, no access log.
nginx_port=$(free_port)
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
wait_port "$nginx_port"

# Runs wrk and prints "requests/s p99-ms".
measure() {
  local out
  out=$(wrk -t "$(( $2 < 4 ? $2 : 4 ))" -c "$2" -d "${duration}s" --latency "${@:3}" "$1")
  local rps p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v=v*1000}; print v}' <<<"$out")
  local errors
  errors=$(awk '/Non-2xx/ {print $NF}' <<<"$out")
  echo "$rps $p99 ${errors:-0}"
}

printf '%-28s %6s %12s %10s %10s\n' server conns "req/s" "p99 ms" non-2xx
declare -A nginx_rps
for c in 8 64; do
  read -r rps p99 err < <(measure "http://127.0.0.1:$nginx_port/file1k" "$c")
  nginx_rps[$c]=$rps
  printf '%-28s %6s %12s %10s %10s\n' "nginx (1 worker, static 1 KB)" "$c" "$rps" "$p99" "$err"
done

for mt in 64 1; do
  dir="$work/codesrv-$mt"
  mkdir -p "$dir"
  port=$(free_port)
  printf '[HTTP]\nMethodsAllowed=GET,POST\nServicePort=%s\nLogLevel=LOG_ERROR\nLogFile=codesrv.log\n' "$port" > "$dir/bkd.ini"
  (cd "$dir" && exec "$build/server/codesrv" -c bkd.ini -mt "$mt") &
  pids+=($!)
  wait_port "$port"
  for c in 8 64; do
    read -r rps p99 err < <(measure "http://127.0.0.1:$port/Brasko?FunctionName=bkMirror" "$c" -s "$work/post.lua")
    ratio=$(awk -v a="$rps" -v b="${nginx_rps[$c]}" 'BEGIN { printf "%.2f", a / b }')
    printf '%-28s %6s %12s %10s %10s   ratio to nginx %s\n' "codesrv -mt $mt (bkMirror 1 KB)" "$c" "$rps" "$p99" "$err" "$ratio"
  done
done
echo "target: codesrv -mt 64 at 0.50 or more of nginx's one-worker rate"
