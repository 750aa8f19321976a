#!/usr/bin/env bash
# Requests per second, latency and peak memory of `ruv serve` beside nginx,
# measured in the same run on loopback with wrk: "/", "/viewer.js" and a
# 1 MB data script at 1, 16 and 256 connections, first alone and then with
# 1,000 idle keep-alive connections held open by a second process.
#
# usage: bench/serve/run.sh [seconds per run, default 5]
# Needs the benchmark tools: scripts/setup --bench. Uses $RUV_BINARY when
# set, else builds the release binary in build/bench.
set -euo pipefail
cd "$(dirname "$0")/../.."
duration="${1:-5}"
root_dir="$PWD"

if [[ -z "${RUV_BINARY:-}" ]]; then
  cmake --preset bench >/dev/null
  cmake --build build/bench --target ruv >/dev/null
  RUV_BINARY="$root_dir/build/bench/ruv"
fi
for tool in wrk nginx python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing; run scripts/setup --bench" >&2; exit 1; }
done
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d "${TMPDIR:-/tmp}/ruv-serve-bench-XXXXXX")"
chmod 755 "$work"  # nginx's workers drop to an unprivileged user
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A report built from the bundled examples, plus a 1 MB data script.
mkdir -p "$work/report"
cp -r examples/. "$work/report/"
"$RUV_BINARY" convert "$work/report/shell" >/dev/null
"$RUV_BINARY" report -dir "$work/report" >/dev/null
python3 - "$work/report/data.big.jsonp" <<'PY'
import sys
row = '{"packageName":"bench","className":"Class%06d","passed":12,"failed":1,"skipped":0},\n'
body = "".join(row % i for i in range((1 << 20) // len(row % 0) + 1))
with open(sys.argv[1], "w") as f:
    f.write("ruvCallback([\n" + body[: (1 << 20) - 20] + "{}]);\n")
PY

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ruv_port="$(free_port)"
nginx_port="$(free_port)"

mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html html; text/javascript js; text/css css; }
  default_type text/plain;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/report;
  }
}
CONF

"$RUV_BINARY" serve -dir "$work/report" -addr "127.0.0.1:$ruv_port" >"$work/ruv.out" 2>"$work/ruv.err" &
ruv_pid=$!
pids+=("$ruv_pid")
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>"$work/nginx/start.err" &
nginx_pid=$!
pids+=("$nginx_pid")
for port in "$ruv_port" "$nginx_port"; do
  for _ in $(seq 100); do
    python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port))" 2>/dev/null && break
    sleep 0.05
  done
done

# Peak resident memory in KiB of a process and its children (nginx's workers).
peak_kib() {
  local total=0 pid
  for pid in "$1" $(pgrep -P "$1" || true); do
    total=$((total + $(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# One wrk run; prints "rps avg_latency p99_latency transfer_per_sec errors".
measure() {
  local port=$1 path=$2 conns=$3 threads=2
  ((conns < threads)) && threads=$conns
  local out
  out="$(wrk -t"$threads" -c"$conns" -d"${duration}s" --latency "http://127.0.0.1:$port$path")"
  awk '
    /Requests\/sec:/ {rps=$2}
    /^    Latency/ {avg=$2}
    /^     99%/ {p99=$2}
    /Transfer\/sec:/ {tps=$2}
    /Socket errors:/ {gsub(",", ""); errors += $4 + $6 + $8 + $10}
    /Non-2xx or 3xx responses:/ {errors += $5}
    END {printf "%s %s %s %s %d\n", rps, avg, p99, tps, errors}
  ' <<<"$out"
}

run_matrix() {
  local label=$1
  printf '\n## %s\n\n' "$label"
  printf '| path | conns | ruv req/s | nginx req/s | ratio | ruv avg / p99 | nginx avg / p99 | ruv MB/s | nginx MB/s | errors ruv/nginx |\n'
  printf '|---|---|---|---|---|---|---|---|---|---|\n'
  for path in / /viewer.js /data.big.jsonp; do
    for conns in 1 16 256; do
      read -r r_rps r_avg r_p99 r_tps r_err < <(measure "$ruv_port" "$path" "$conns")
      read -r n_rps n_avg n_p99 n_tps n_err < <(measure "$nginx_port" "$path" "$conns")
      ratio="$(awk -v a="$r_rps" -v b="$n_rps" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')"
      printf '| %s | %s | %s | %s | %sx | %s / %s | %s / %s | %s | %s | %s/%s |\n' \
        "$path" "$conns" "$r_rps" "$n_rps" "$ratio" "$r_avg" "$r_p99" "$n_avg" "$n_p99" "$r_tps" "$n_tps" "$r_err" "$n_err"
    done
  done
}

echo "# ruv serve beside nginx ($(nproc) cores, ${duration}s per run, wrk on loopback)"
run_matrix "alone"

idle_count=1000
python3 bench/serve/idle_clients.py "$ruv_port" "$idle_count" >"$work/idle_ruv.out" &
pids+=("$!")
python3 bench/serve/idle_clients.py "$nginx_port" "$idle_count" >"$work/idle_nginx.out" &
pids+=("$!")
for f in "$work/idle_ruv.out" "$work/idle_nginx.out"; do
  for _ in $(seq 200); do [[ -s $f ]] && break; sleep 0.05; done
done
echo
echo "idle connections answered and held: ruv $(cat "$work/idle_ruv.out"), nginx $(cat "$work/idle_nginx.out")"
run_matrix "with $idle_count idle keep-alive connections"

printf '\npeak resident memory: ruv %s KiB, nginx (master + workers) %s KiB\n' "$(peak_kib "$ruv_pid")" "$(peak_kib "$nginx_pid")"
if [[ -s "$work/ruv.err" ]]; then
  echo "ruv serve wrote to standard error:"
  cat "$work/ruv.err"
fi
