#!/usr/bin/env bash
# Times `ruv report` on generated report directories of about 50 MB and
# 500 MB of per-class JSON, beside a reference run in the same hyperfine
# session: reading every input byte (cat) and writing as many bytes as the
# report writes (head -c from /dev/zero). Prints the time ratio and the peak
# resident memory of `ruv report` against the input size.
#
# usage: bench/report/run.sh [MEGABYTES...]      (default: 50 500)
# Environment: BUILD (default build/bench), CORPUS (default BUILD/report-corpus),
# RUNS (hyperfine runs per command, default 5).
# Needs hyperfine and GNU time (scripts/setup --bench).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD:-build/bench}
corpus=${CORPUS:-$build/report-corpus}
runs=${RUNS:-5}
sizes=("$@")
((${#sizes[@]})) || sizes=(50 500)

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target ruv make_report_corpus >/dev/null
ruv=$build/ruv
mkdir -p "$corpus"

sum_sizes() { awk '{s += $1} END {print s + 0}'; }

for mb in "${sizes[@]}"; do
  dir=$corpus/c$mb
  [[ -d $dir ]] || "$build/bench/report/make_report_corpus" "$dir" "$mb"
  inputs=$corpus/c$mb.inputs
  find "$dir" -mindepth 2 -maxdepth 2 -name '*.json' -print0 | sort -z >"$inputs"
  input_bytes=$(xargs -0 stat -c %s <"$inputs" | sum_sizes)

  # One run first: it warms the page cache and tells how much report writes.
  "$ruv" report -dir "$dir" >/dev/null
  output_bytes=$(find "$dir" -maxdepth 1 -type f -printf '%s\n' | sum_sizes)

  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$corpus/c$mb.json" \
    -n report "$ruv report -dir $dir" \
    -n read-write "xargs -0 cat <$inputs >/dev/null && head -c $output_bytes /dev/zero >$corpus/copy.out"
  rm -f "$corpus/copy.out"

  peak_kb=$(/usr/bin/time -f %M "$ruv" report -dir "$dir" 2>&1 >/dev/null | tail -1)
  python3 - "$corpus/c$mb.json" "$input_bytes" "$output_bytes" "$peak_kb" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
input_bytes, output_bytes, peak_kb = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
report, ref = results["report"]["median"], results["read-write"]["median"]
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
print(f"input {input_bytes / 1e6:.1f} MB, output {output_bytes / 1e6:.1f} MB")
print(f"report {report:.3f} s, read-write {ref:.3f} s (medians): ratio {report / ref:.2f}")
# On a busy machine the processor time is the steadier figure.
print(f"processor time report {cpu['report']:.3f} s, read-write {cpu['read-write']:.3f} s (means): "
      f"ratio {cpu['report'] / cpu['read-write']:.2f}")
print(f"peak resident {peak_kb * 1024 / 1e6:.1f} MB: {peak_kb * 1024 / input_bytes:.2f} x input")
EOF
done
