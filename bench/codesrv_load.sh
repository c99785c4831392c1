#!/usr/bin/env bash
# Load comparison of codesrv against nginx on this machine, run by hand (not in CI).
#
# Like with like: both servers get the same POST request (same target, headers
# and body) over wrk keep-alive connections from 127.0.0.1 and answer the same
# bytes; nginx-light runs one worker and answers from memory with `return 200`.
# Two calls:
#   exec    bkExecute with a trelGetVersion packet (the whole WDDX path)
#   mirror  bkMirror with a 1 KB body
# at 1, 8 and 64 connections, against codesrv -mt 1 and -mt 64. The three
# servers run side by side and every configuration is measured in interleaved
# rounds (nginx, -mt 1, -mt 64, nginx, ...); the medians of the rounds are
# printed: rate of 2xx answers per second, p50 and p99 latency, CPU per call
# (user+system ticks of the server process and its children over the run,
# divided by the answers), non-2xx answers and socket errors, and codesrv's
# ratios to nginx (rate, CPU per call), and the machine's load average before
# and after the rounds (other work on the machine skews the figures).
#
# Then a memory run: codesrv -mt 64 gets 1 MB bkExecute calls over 8
# connections; it prints the resident size when idle, the peak above idle per
# concurrent call, and the resident size 2 s after the load.
#
# It installs wrk and nginx-light when they are missing (root or sudo), builds
# codesrv without sanitizers in build/bench-load (or $CODESRV_LOAD_BUILD), and stops every server it
# started. Every load goes to 127.0.0.1 and each run lasts the given seconds.
#
# Placement: at 1 connection a call is a chain of thread wake-ups (client,
# server, and for -mt 64 the loop and a request thread), so the rate depends on
# whether the scheduler keeps the chain on one CPU. On a loaded virtual machine a
# wake-up on another CPU costs from tens of microseconds to milliseconds: the
# same server then measures anywhere from a few thousand to 80,000 calls per
# second, nginx as much as codesrv. The rate column is therefore followed by the
# lowest and highest rate of the rounds; a wide range means placement, not the
# server, decided the figure. CODESRV_LOAD_CPUS (a taskset CPU list such as "3"
# or "2,3") pins every server and wrk to those CPUs, the same for both sides, so
# that such runs compare cost per call rather than placement.
#
# CODESRV_LOAD_PARTS chooses what runs, of "rates syscalls memory" (all by
# default): the rate rounds, the count of system calls per call of each server
# (perf trace points, one run per configuration), and the memory run.
# CODESRV_LOAD_CONNS chooses the connection counts (default "1 8 64").
#
# Before and after a change: CODESRV_LOAD_BASES names other codesrv programs,
# as "name=path" words (Release builds of earlier commits, each built in a
# folder of its own), run with -mt 64 beside the current build and measured in
# the same interleaved rounds; each gets its rows, and the current -mt 64 its
# ratio to each of them (rate, CPU per call).
#
# Usage: bench/codesrv_load.sh [seconds per run, default 4] [rounds, default 3]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
duration=${1:-4}
rounds=${2:-3}
pin=()
parts=" ${CODESRV_LOAD_PARTS:-rates syscalls memory} "
wants() { [[ "$parts" == *" $1 "* ]]; }
[ -n "${CODESRV_LOAD_CPUS:-}" ] && pin=(taskset -c "$CODESRV_LOAD_CPUS")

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

build=${CODESRV_LOAD_BUILD:-$top/build/bench-load}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTREL_SANITIZE=OFF -DTREL_BENCH=OFF >/dev/null
cmake --build "$build" --target codesrv >/dev/null

work=$(mktemp -d /tmp/codesrv-load.XXXXXX)
chmod 755 "$work"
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

# The request bodies and the wrk scripts that send them.
packet() {  # packet <CmdParam value text>
  printf "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'><wddxPacket version='1.0'><header/><data><struct><var name='CmdName'><string>trelGetVersion</string></var><var name='CmdParam'>%s</var></struct></data></wddxPacket>" "$1"
}
packet "<struct><var name='Client'><string>load</string></var></struct>" > "$work/body-exec"
head -c 1024 /dev/zero | tr '\0' 'x' > "$work/body-mirror"
packet "<string>$(head -c 1048576 /dev/zero | tr '\0' 'y')</string>" > "$work/body-big"
for call in exec mirror big; do
  cat > "$work/$call.lua" <<LUA
local f = io.open("$work/body-$call", "rb")
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "text/xml"
LUA
done
declare -A target=([exec]="/Brasko?FunctionName=bkExecute" [mirror]="/Brasko?FunctionName=bkMirror"
                   [big]="/Brasko?FunctionName=bkExecute")

# codesrv -mt 1 and -mt 64.
declare -A port pid
start_codesrv() {  # start_codesrv <name> <mt> [program]
  local dir="$work/codesrv-$1"
  mkdir -p "$dir"
  port[$1]=$(free_port)
  printf '[HTTP]\nMethodsAllowed=GET,POST\nServicePort=%s\nLogLevel=LOG_ERROR\nLogFile=codesrv.log\n' \
    "${port[$1]}" > "$dir/bkd.ini"
  (cd "$dir" && exec "${pin[@]}" "${3:-$build/server/codesrv}" -c bkd.ini -mt "$2" 2>stderr.log) &
  pid[$1]=$!
  pids+=($!)
  wait_port "${port[$1]}"
}
start_codesrv mt1 1
start_codesrv mt64 64
# The other builds, each a side of its own: "b:<name>".
bases=()
for word in ${CODESRV_LOAD_BASES:-}; do
  [ -x "${word#*=}" ] || { echo "no program ${word#*=}" >&2; exit 1; }
  bases+=("b:${word%%=*}")
  start_codesrv "b:${word%%=*}" 64 "${word#*=}"
done
sides=(nginx mt1 mt64 "${bases[@]}")
side_name() { case $1 in nginx) echo nginx ;; b:*) echo "${1#b:} -mt 64" ;; *) echo "codesrv -${1/mt/mt }" ;; esac; }
conns=${CODESRV_LOAD_CONNS:-1 8 64}

# nginx answers each call with the bytes codesrv answers, taken from codesrv.
for call in exec mirror; do
  curl -s --data-binary "@$work/body-$call" -H 'Content-Type: text/xml' \
    "http://127.0.0.1:${port[mt64]}${target[$call]}" > "$work/answer-$call"
  [ -s "$work/answer-$call" ] || { echo "codesrv gave no answer to $call" >&2; exit 1; }
done
nginx_text() { sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' "$1"; }
port[nginx_exec]=$(free_port)
port[nginx_mirror]=$(free_port)
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type text/html;
  keepalive_requests 100000000;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:${port[nginx_exec]};
    location / { return 200 "$(nginx_text "$work/answer-exec")"; }
  }
  server {
    listen 127.0.0.1:${port[nginx_mirror]};
    location / { return 200 "$(nginx_text "$work/answer-mirror")"; }
  }
}
CONF
"${pin[@]}" "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pid[nginx]=$!
pids+=($!)
wait_port "${port[nginx_exec]}"
wait_port "${port[nginx_mirror]}"
for call in exec mirror; do
  got=$(curl -s --data-binary "@$work/body-$call" "http://127.0.0.1:${port[nginx_$call]}${target[$call]}" | md5sum)
  [ "$got" = "$(md5sum < "$work/answer-$call")" ] || { echo "nginx answers $call with other bytes" >&2; exit 1; }
done

# User+system ticks of a process and its direct children.
cpu_ticks() {
  local total=0 p
  for p in "$1" $(pgrep -P "$1" || true); do
    [ -r "/proc/$p/stat" ] || continue
    total=$((total + $(sed 's/.*) //' "/proc/$p/stat" | awk '{print $12 + $13}')))
  done
  echo "$total"
}
hz=$(getconf CLK_TCK)

# One wrk run: prints "rate p50-ms p99-ms cpu-us-per-call non2xx sockerrs".
measure() {  # measure <server pid> <url> <connections> <call>
  local before after out
  before=$(cpu_ticks "$1")
  out=$("${pin[@]}" wrk -t "$(($3 < 4 ? $3 : 4))" -c "$3" -d "${duration}s" --timeout 5s --latency -s "$work/$4.lua" "$2")
  after=$(cpu_ticks "$1")
  awk -v ticks=$((after - before)) -v hz="$hz" '
    function ms(v) { if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 }
                     if (v ~ /ms$/) { sub(/ms$/, "", v); return v + 0 }
                     if (v ~ /m$/)  { sub(/m$/, "", v);  return v * 60000 }
                     sub(/s$/, "", v); return v * 1000 }
    / requests in / { n = $1; secs = $4; sub(/s,$/, "", secs) }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    /Non-2xx/ { bad = $NF }
    /Socket errors/ { gsub(/,/, ""); sockerr = $4 + $6 + $8 + $10 }
    END { ok = n - bad; printf "%.0f %.3f %.3f %.1f %d %d\n", (secs > 0 ? ok / secs : 0), p50, p99,
                 (ok > 0 ? ticks * 1e6 / hz / ok : 0), bad, sockerr }' <<<"$out"
}

median() { sort -g | awk '{v[NR] = $1} END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

if wants rates; then
  echo "codesrv against nginx (1 worker, return 200 from memory); ${rounds} interleaved rounds of ${duration}s, medians"
  echo "machine load (1, 5, 15 min) at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "servers and wrk pinned to CPUs: ${CODESRV_LOAD_CPUS:-none (the scheduler places them)}"
  printf '%-7s %5s %-16s %10s %15s %9s %9s %10s %8s %8s  %s\n' call conns server "rate/s" "rounds' range" \
    "p50 ms" "p99 ms" "CPU us" non-2xx sockerr "ratio to nginx (rate, CPU per call)"
  for call in exec mirror; do
    for c in $conns; do
      declare -A runs=()
      for ((r = 0; r < rounds; r++)); do
        runs[nginx]+="$(measure "${pid[nginx]}" "http://127.0.0.1:${port[nginx_$call]}${target[$call]}" "$c" "$call")"$'\n'
        for side in mt1 mt64 "${bases[@]}"; do
          runs[$side]+="$(measure "${pid[$side]}" "http://127.0.0.1:${port[$side]}${target[$call]}" "$c" "$call")"$'\n'
        done
      done
      declare -A med=() range=()
      for side in "${sides[@]}"; do
        line=""
        for col in 1 2 3 4 5 6; do
          line+="$(awk -v c=$col 'NF { print $c }' <<<"${runs[$side]}" | median) "
        done
        med[$side]=$line
        range[$side]=$(awk 'NF { lo = (n++ == 0 || $1 < lo) ? $1 : lo; hi = ($1 > hi) ? $1 : hi }
                            END { printf "%d-%d", lo, hi }' <<<"${runs[$side]}")
      done
      ratio() {  # ratio <side> <to side>: rate and CPU per call of one to the other
        read -r a _ _ x _ _ <<<"${med[$1]}"
        read -r b _ _ y _ _ <<<"${med[$2]}"
        awk -v a="$a" -v b="$b" -v x="$x" -v y="$y" \
          'BEGIN { printf "%.2fx rate, %.2fx CPU", (b > 0 ? a / b : 0), (y > 0 ? x / y : 0) }'
      }
      for side in "${sides[@]}"; do
        read -r rate p50 p99 cpu bad serr <<<"${med[$side]}"
        text=""
        [ "$side" != nginx ] && text=$(ratio "$side" nginx)
        printf '%-7s %5s %-16s %10s %15s %9s %9s %10s %8s %8s  %s\n' "$call" "$c" "$(side_name "$side")" "$rate" \
          "${range[$side]}" "$p50" "$p99" "$cpu" "$bad" "$serr" "$text"
      done
      for side in "${bases[@]}"; do
        printf '%-7s %5s %-16s current -mt 64 to %s: %s\n' "$call" "$c" "" "$(side_name "$side")" \
          "$(ratio mt64 "$side")"
      done
    done
  done
  echo "targets: -mt 1 >= 1.00x rate at 1 and 8 connections with <= 1.20x CPU per call; -mt 64 >= 0.80x at 8"
  echo "machine load (1, 5, 15 min) after the rounds: $(cut -d' ' -f1-3 /proc/loadavg)"
fi

# System calls and context switches per answered call of each server (all its
# threads), counted by perf (system-call trace points and the scheduler's
# software counters) over one wrk run per configuration; printed when perf can
# count them (root or perf_event_paranoid <= 1), otherwise skipped. Each row:
# context switches, CPU migrations, then system calls in all and by name.
syscalls() {  # syscalls <server pid> <url> <connections> <call>
  local counts="$work/perf-counts" out pids n bad
  pids=$(echo "$1" $(pgrep -P "$1" || true) | tr ' ' ,)  # nginx answers in its worker
  out=$(perf stat -x, -e 'context-switches,cpu-migrations,syscalls:sys_enter_*' -p "$pids" -o "$counts" -- \
        "${pin[@]}" wrk -t "$(($3 < 4 ? $3 : 4))" -c "$3" -d "${duration}s" --timeout 5s -s "$work/$4.lua" "$2")
  n=$(awk '/ requests in / { print $1 }' <<<"$out")
  bad=$(awk '/Non-2xx/ { print $NF }' <<<"$out")
  awk -F, -v calls=$((n - ${bad:-0})) '
    $1 ~ /^[0-9]+$/ && $1 > 0 {
      name = $3; sub(/^syscalls:sys_enter_/, "", name); printf "%s %.4f\n", name, $1 / calls }' "$counts" |
    sort -k2,2gr | awk '
      $1 == "context-switches" { cs = $2; next }
      $1 == "cpu-migrations" { mig = $2; next }
      { total += $2; if ($2 >= 0.005) line = line sprintf(" %s %.2f", $1, $2) }
      END { printf "%5.2f %5.2f %5.2f:%s\n", cs, mig, total, line }'
}
if wants syscalls && perf stat -e 'syscalls:sys_enter_getpid' -- true >/dev/null 2>&1; then
  echo "per answered call, one ${duration}s run each (system calls below 0.005 per call left out):"
  printf '%-7s %5s %-16s %5s %5s %5s\n' call conns server cs migr calls
  for call in exec mirror; do
    for c in 1 8; do
      printf '%-7s %5s %-16s %s\n' "$call" "$c" nginx \
        "$(syscalls "${pid[nginx]}" "http://127.0.0.1:${port[nginx_$call]}${target[$call]}" "$c" "$call")"
      for side in mt1 mt64 "${bases[@]}"; do
        printf '%-7s %5s %-16s %s\n' "$call" "$c" "$(side_name "$side")" \
          "$(syscalls "${pid[$side]}" "http://127.0.0.1:${port[$side]}${target[$call]}" "$c" "$call")"
      done
    done
  done
elif wants syscalls; then
  echo "system calls per call: skipped (perf cannot count trace points here)"
fi

wants memory || exit 0
# Memory of 1 MB bkExecute calls on a fresh codesrv -mt 64 (KiB from /proc/<pid>/status).
start_codesrv mem 64
status_kib() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
p=${pid[mem]}
curl -s --data-binary "@$work/body-exec" "http://127.0.0.1:${port[mem]}${target[exec]}" >/dev/null
idle=$(status_kib "$p" VmRSS)
peak_before=$(status_kib "$p" VmHWM)
out=$("${pin[@]}" wrk -t 4 -c 8 -d "${duration}s" --timeout 10s -s "$work/big.lua" "http://127.0.0.1:${port[mem]}${target[big]}")
peak=$(status_kib "$p" VmHWM)
sleep 2
after=$(status_kib "$p" VmRSS)
calls=$(awk '/ requests in / { print $1 }' <<<"$out")
bad=$(awk '/Non-2xx/ { print $NF }' <<<"$out")
# The last-call store keeps the first 64 KiB of the last call's arguments (what
# the status page shows), so the resident size after the load cannot fall below
# idle plus that copy; the floor is printed beside the figure.
body_kib=$(( $(stat -c %s "$work/body-big") / 1024 ))
[ "$body_kib" -gt 64 ] && body_kib=64
awk -v idle="$idle" -v peak="$peak" -v pb="$peak_before" -v after="$after" -v calls="$calls" -v bad="${bad:-0}" \
    -v body="$body_kib" 'BEGIN {
  base = idle
  printf "1 MB bkExecute, 8 connections, -mt 64: %d calls, %d non-2xx\n", calls, bad
  printf "  resident idle %.1f MiB, peak %.1f MiB (peak before the run %.1f MiB)\n", idle / 1024, peak / 1024, pb / 1024
  printf "  peak above idle per concurrent call: %.2f MiB (target <= 2.5 MiB)\n", (peak > base ? (peak - base) / 8 / 1024 : 0)
  printf "  resident 2 s after the load %.1f MiB = %.2fx idle (target <= 1.20x)\n", after / 1024, after / idle
  printf "  floor with the last-call store holding the start of the last arguments: %.2fx idle\n", (idle + body) / idle
}'
