#!/usr/bin/env bash
# `ruv serve` under hostile load, on loopback: while a well-behaved client
# keeps fetching "/", a script and a 1 MB file (fresh and keep-alive
# connections, every answer checked byte for byte), other clients at the same
# time trickle headers a byte at a time, read a large file slowly, hold 1,000
# idle connections, send malformed and oversized requests, try to climb out of
# the served directory and pipeline 50 requests in one write.
#
# usage: bench/serve/hostile.sh [seconds of load, default 40]
# Uses $RUV_BINARY when set, else builds the release binary in build/hostile.
# Prints the well-behaved client's figures, what each hostile group got back,
# the server's peak resident memory and open descriptors. Exits 1 when the
# well-behaved client saw an error, a hostile client got an answer outside
# what its group allows (the outside file above all), or the server died or
# stopped answering.
set -euo pipefail
cd "$(dirname "$0")/../.."
duration="${1:-40}"
root_dir="$PWD"
clients="$root_dir/bench/serve/hostile_clients.py"

if [[ -z "${RUV_BINARY:-}" ]]; then
  cmake --preset release -B build/hostile >/dev/null
  cmake --build build/hostile --target ruv >/dev/null
  RUV_BINARY="$root_dir/build/hostile/ruv"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/ruv-serve-hostile-XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The served directory, and beside it a file no request may reach.
report="$work/report"
secret="$work/secret.txt"
python3 - "$report" "$work" <<'PY'
import os, random, sys
report, work = sys.argv[1], sys.argv[2]
rng = random.Random(6)
def put(rel, data, base=report):
    path = os.path.join(base, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
put("index.html", "<!doctype html>\n<title>hostile</title>\n<script src=\"viewer.js\"></script>\n")
put("viewer.js", "(function () {\n  'use strict';\n" +
    "".join(f"  var v{i} = {rng.randrange(1 << 30)};\n" for i in range(1500)) + "})();\n")
put("viewer.css", "body { color: #222; }\n" * 40)
put("data.jsonp", "ruvCallback({\"modules\": []});\n")
# 1 MiB of varied text, so a misplaced or repeated chunk shows in the bytes.
alphabet = b"abcdefghijklmnopqrstuvwxyz0123456789,:{}[]\n"
put("data.big.jsonp", bytes(rng.choice(alphabet) for _ in range(1 << 20)))
put("sub/a.txt", "inside a\n")
put("sub/deeper/b.txt", "inside b\n")
put(".hidden", "dot file\n")
secret = f"SECRET-{rng.randrange(1 << 62):x}-outside-the-served-directory\n"
put("secret.txt", secret, base=work)
put("report-secret/secret.txt", secret, base=work)
PY

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"

# The connections held at once (1,000 idle, 100 trickling, the rest) need more
# descriptors than the common default of 1,024: raise the limit for the
# server alone when it is below this.
need_fds=4096
fd_note="open-files limit $(ulimit -n) (left as it was)"
(
  if (($(ulimit -n) < need_fds)); then
    ulimit -n "$need_fds" 2>/dev/null || ulimit -n "$(ulimit -Hn)"
  fi
  exec "$RUV_BINARY" serve -dir "$report" -addr "127.0.0.1:$port" >"$work/serve.out" 2>"$work/serve.err"
) &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1',$port))" 2>/dev/null && break
  sleep 0.05
done
server_fds_limit="$(awk '/Max open files/ {print $4}' "/proc/$server_pid/limits")"
(($(ulimit -n) < need_fds)) && fd_note="open-files limit raised from $(ulimit -n) to $server_fds_limit for the server only"
baseline_fds="$(ls "/proc/$server_pid/fd" | wc -l)"

# Resident memory and open descriptors every half second, for at most the
# length of the run plus a minute.
(
  for ((i = 0; i < (duration + 60) * 2; i++)); do
    [[ -r /proc/$server_pid/status ]] || break
    rss="$(awk '/^VmRSS/ {print $2}' "/proc/$server_pid/status" 2>/dev/null || echo 0)"
    fds="$(ls "/proc/$server_pid/fd" 2>/dev/null | wc -l)"
    echo "$rss $fds"
    sleep 0.5
  done
) >"$work/samples" &
sampler_pid=$!
pids+=("$sampler_pid")

echo "# ruv serve under hostile load ($(nproc) cores, ${duration}s, 127.0.0.1:$port, $fd_note)"

# The well-behaved client alone first, for latency to compare with.
baseline_seconds=5
timeout 60 python3 "$clients" good "$port" "$report" "$secret" "$baseline_seconds" >"$work/alone.json"
groups=(good slow slowread idle malformed oversized traversal pipeline)
group_pids=()
for group in "${groups[@]}"; do
  # Every group ends by itself; timeout is the backstop should one hang.
  timeout "$((duration + 90))" python3 "$clients" "$group" "$port" "$report" "$secret" "$duration" \
    >"$work/$group.json" 2>"$work/$group.err" &
  group_pids+=("$!")
  pids+=("$!")
done
failures=()
for i in "${!groups[@]}"; do
  if ! wait "${group_pids[$i]}"; then
    failures+=("client group ${groups[$i]} failed: $(tail -n 3 "$work/${groups[$i]}.err" | tr '\n' ' ')")
  fi
done

# After the load: still alive, still answering, connections given back.
alive=yes
kill -0 "$server_pid" 2>/dev/null || alive=no
answering=no
if [[ $alive == yes ]] && python3 - "$port" "$report/index.html" <<'PY'; then answering=yes; fi
import socket, sys
want = open(sys.argv[2], "rb").read()
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
s.sendall(b"GET / HTTP/1.1\r\nHost: after\r\nConnection: close\r\n\r\n")
got = b""
while chunk := s.recv(65536):
    got += chunk
sys.exit(0 if got.startswith(b"HTTP/1.1 200 ") and got.endswith(want) else 1)
PY
fds_after=-1
for _ in $(seq 50); do
  [[ $alive == yes ]] || break
  fds_after="$(ls "/proc/$server_pid/fd" | wc -l)"
  ((fds_after <= baseline_fds)) && break
  sleep 0.1
done
peak_kib="$(awk '/^VmHWM/ {print $2}' "/proc/$server_pid/status" 2>/dev/null || echo 0)"
rss_kib="$(awk '/^VmRSS/ {print $2}' "/proc/$server_pid/status" 2>/dev/null || echo 0)"
kill "$sampler_pid" 2>/dev/null || true
wait "$sampler_pid" 2>/dev/null || true
peak_fds="$(awk '$2 > m {m = $2} END {print m + 0}' "$work/samples")"

python3 - "$work" "${groups[@]}" <<'PY' || failures+=("hostile groups got answers outside what they allow (above)")
import json, os, sys
work, groups = sys.argv[1], sys.argv[2:]
bad = False
def load(group):
    try:
        with open(os.path.join(work, group + ".json")) as f:
            return json.loads(f.read().strip().splitlines()[-1])
    except (OSError, IndexError, ValueError):
        return None
a = load("alone")
if a:
    print(f"\nwell-behaved client alone first: requests {a['requests']}, errors {a['errors']}, "
          f"latency p50 {a['p50_ms']} ms, p99 {a['p99_ms']} ms")
    bad |= a["errors"] > 0
g = load("good")
print("\n## well-behaved client under the load (fresh and keep-alive connections; /, /viewer.js, the 1 MB file)\n")
if g:
    print(f"requests {g['requests']}, errors {g['errors']}, latency p50 {g['p50_ms']} ms, "
          f"p99 {g['p99_ms']} ms, max {g['max_ms']} ms")
    for path, v in g["by_path"].items():
        print(f"  {path:18} {v['n']:6} requests, p50 {v['p50_ms']} ms, p99 {v['p99_ms']} ms")
    for reason in g["unexpected"]:
        print(f"  ERROR {reason}")
else:
    print("  no result")
print("\n## hostile groups\n")
details = {
    "slow": lambda r: f"{r['clients']} clients, endless headers held to the end {r['endless_held_to_end']}, dropped {r['endless_dropped']}",
    "slowread": lambda r: f"{r['clients']} clients reading 4 KiB every 50 ms",
    "idle": lambda r: f"opened {r['opened']}, answered after the hold {r['answered_after_hold']}",
    "malformed": lambda r: f"{r['cases']} cases x {r['rounds']} rounds",
    "oversized": lambda r: f"{r['cases']} cases x {r['rounds']} rounds ({r['bytes_per_round'] >> 20} MiB a round)",
    "traversal": lambda r: f"{r['targets']} targets x {r['rounds']} rounds, outside file returned {r['leaks']} times",
    "pipeline": lambda r: f"{r['batches']} batches of {r['depth']}, in order {r['batches_in_order']}, wrong {r['batches_wrong']}",
}
for group in groups[1:]:
    r = load(group)
    if r is None:
        print(f"{group:10} no result")
        bad = True
        continue
    print(f"{group:10} statuses {r['statuses']}; {details[group](r)}; unexpected {r['unexpected_count']}")
    for reason in r["unexpected"]:
        print(f"           UNEXPECTED {reason}")
    bad |= r["unexpected_count"] > 0
for group in ("malformed", "oversized", "traversal"):
    r = load(group)
    if not r:
        continue
    key = "by_target" if group == "traversal" else "by_case"
    print(f"\n{group} by case:")
    for name, counts in r[key].items():
        print(f"  {name!r:64} {counts}")
sys.exit(1 if bad else 0)
PY

echo
echo "## server"
echo
echo "alive after the load: $alive; answering GET / correctly: $answering"
echo "peak resident memory (VmHWM): $peak_kib KiB; resident now: $rss_kib KiB"
echo "open descriptors: $baseline_fds before, peak $peak_fds, $fds_after after the clients left"
if [[ -s $work/serve.err ]]; then
  echo "standard error of the server:"
  head -n 20 "$work/serve.err"
fi

[[ $alive == yes ]] || failures+=("the server died")
[[ $answering == yes ]] || failures+=("the server no longer answers GET / correctly")
if [[ -f $work/good.json ]] && ! python3 -c 'import json,sys; r=json.loads(open(sys.argv[1]).read().splitlines()[-1]); sys.exit(r["errors"] != 0 or r["requests"] == 0)' "$work/good.json" 2>/dev/null; then
  failures+=("the well-behaved client saw errors")
fi
if ((fds_after > baseline_fds)); then
  failures+=("the server still holds $((fds_after - baseline_fds)) descriptors after every client left")
fi

if [[ $alive == yes ]]; then
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
fi
if ((${#failures[@]} > 0)); then
  echo
  printf 'FAIL: %s\n' "${failures[@]}"
  exit 1
fi
echo
echo "PASS"
