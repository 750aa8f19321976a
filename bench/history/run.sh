#!/usr/bin/env bash
# The cost of `ruv report -history` at a window of runs: builds a history of
# RUNS-1 runs of a generated report directory (make_history_runs), then times
# the next run's report with the history (read, analyse, write history.jsonp
# and the history file) and without it, in interleaved pairs, the history
# file put back before each. Prints the median ratio of the wall times and
# the sizes of the history file, history.jsonp and the data scripts.
#
# usage: bench/history/run.sh [CLASSES]   (default 182000: about a million methods)
# Environment: BUILD (default build/bench), CORPUS (default
# ${TMPDIR:-/tmp}/ruv-history-corpus), RUNS (the window, default 30), PAIRS
# (timed pairs, default 5). Delete CORPUS when done.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD:-build/bench}
corpus=${CORPUS:-${TMPDIR:-/tmp}/ruv-history-corpus}
runs=${RUNS:-30}
pairs=${PAIRS:-5}
classes=${1:-182000}

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target ruv make_history_runs >/dev/null
ruv=$build/ruv
make_runs=$build/bench/history/make_history_runs
dir=$corpus/ruv
history=$corpus/history.json
rm -rf "$corpus"
mkdir -p "$corpus"

for ((run = 1; run < runs; run++)); do
  "$make_runs" "$dir" "$classes" "$run" >/dev/null
  "$ruv" report -dir "$dir" -history "$history" -history-runs "$runs" -label "run $run" >/dev/null
done
cp "$history" "$corpus/earlier.json"
"$make_runs" "$dir" "$classes" "$runs"

# Seconds, to the nanosecond, that a command takes.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(((end - start) / 1000))e-6"
}

plain=()
kept=()
for ((i = 0; i < pairs; i++)); do
  cp "$corpus/earlier.json" "$history"
  sync
  # Which goes first alternates, so that neither always meets a warmer cache.
  if ((i % 2 == 0)); then
    plain+=("$(seconds "$ruv" report -dir "$dir")")
    kept+=("$(seconds "$ruv" report -dir "$dir" -history "$history" -history-runs "$runs")")
  else
    kept+=("$(seconds "$ruv" report -dir "$dir" -history "$history" -history-runs "$runs")")
    plain+=("$(seconds "$ruv" report -dir "$dir")")
  fi
done
python3 - "$dir" "$history" "${plain[*]}" "${kept[*]}" <<'PY'
import os, statistics, sys
dir, history, plain, kept = sys.argv[1], sys.argv[2], sys.argv[3].split(), sys.argv[4].split()
plain = [float(x) for x in plain]
kept = [float(x) for x in kept]
ratios = [k / p for p, k in zip(plain, kept)]
scripts = sum(os.path.getsize(os.path.join(dir, n)) for n in os.listdir(dir)
              if n.startswith("data") and n.endswith(".jsonp"))
size = os.path.getsize(history)
viewer = os.path.getsize(os.path.join(dir, "history.jsonp"))
print(f"report: median {statistics.median(plain):.2f} s; with -history: median {statistics.median(kept):.2f} s")
print(f"ratio with/without, per pair: {' '.join(f'{r:.2f}' for r in ratios)}; median {statistics.median(ratios):.2f}")
print(f"history file {size / 1e6:.1f} MB, history.jsonp {viewer / 1e6:.2f} MB, data scripts {scripts / 1e6:.1f} MB: "
      f"history file {100 * size / scripts:.1f}% of the data scripts")
PY
