#!/usr/bin/env bash
# The cost of `ruv report -history` at a window of runs: builds a history of
# RUNS-1 runs of a generated report directory (make_history_runs -history,
# through the report's own analyses, without the runs' files), then times
# the next run's report with the history (read, analyse, write history.jsonp
# and the history file) and without it, in interleaved pairs, the history
# file put back before each. Prints the median ratios of the wall times and
# of the processor times (user and system, less swayed by other work on the
# machine), the peak resident memory of each, and the sizes of the history
# file, history.jsonp and the data scripts. Then times `ruv summary` with the
# history and without it in the same way.
# Then sweeps the thread count (bench/thread_sweep.py: THREADS, CORES,
# FUTEX) and prints each count against one thread.
#
# usage: bench/history/run.sh [CLASSES]   (default 182000: about a million methods)
# Environment: BUILD (default build/bench), CORPUS (default
# ${TMPDIR:-/tmp}/ruv-history-corpus), RUNS (the window, default 30), PAIRS
# (timed pairs, default 5), KEEP (1: time the corpus made last again). Delete
# CORPUS when done.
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
# With KEEP=1 the corpus and history of an earlier run of this script are
# timed again instead of being made anew.
if [[ ${KEEP:-} != 1 || ! -f $corpus/earlier.json ]]; then
  rm -rf "$corpus"
  mkdir -p "$corpus"
  "$make_runs" -history "$corpus/earlier.json" "$classes" "$((runs - 1))"
  "$make_runs" "$dir" "$classes" "$runs"
fi

# "WALL,CPU,RSS": the seconds a command takes, its processor seconds and its
# peak resident memory in KiB.
seconds() {
  /usr/bin/time -f '%e,%U,%S,%M' -o "$corpus/time" "$@" >/dev/null
  awk -F, '{print $1 "," $2 + $3 "," $4}' "$corpus/time"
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
# A report without the history removes history.jsonp: one more with it,
# untimed, leaves the files whose sizes are said, and the history that the
# summary reads, this run its newest.
cp "$corpus/earlier.json" "$history"
"$ruv" report -dir "$dir" -history "$history" -history-runs "$runs" >/dev/null
summary_plain=()
summary_kept=()
for ((i = 0; i < pairs; i++)); do
  if ((i % 2 == 0)); then
    summary_plain+=("$(seconds "$ruv" summary -dir "$dir")")
    summary_kept+=("$(seconds "$ruv" summary -dir "$dir" -history "$history")")
  else
    summary_kept+=("$(seconds "$ruv" summary -dir "$dir" -history "$history")")
    summary_plain+=("$(seconds "$ruv" summary -dir "$dir")")
  fi
done
python3 - "$dir" "$history" "${plain[*]}" "${kept[*]}" "${summary_plain[*]}" "${summary_kept[*]}" <<'PY'
import os, statistics, sys
dir, history, plain, kept = sys.argv[1], sys.argv[2], sys.argv[3].split(), sys.argv[4].split()
summary_plain, summary_kept = sys.argv[5].split(), sys.argv[6].split()
def column(runs, i):
    return [float(x.split(",")[i]) for x in runs]
plain_cpu, kept_cpu = column(plain, 1), column(kept, 1)
plain_rss, kept_rss = column(plain, 2), column(kept, 2)
plain, kept = column(plain, 0), column(kept, 0)
ratios = [k / p for p, k in zip(plain, kept)]
cpu_ratios = [k / p for p, k in zip(plain_cpu, kept_cpu)]
scripts = sum(os.path.getsize(os.path.join(dir, n)) for n in os.listdir(dir)
              if n.startswith("data") and n.endswith(".jsonp"))
size = os.path.getsize(history)
viewer = os.path.getsize(os.path.join(dir, "history.jsonp"))
print(f"report: median {statistics.median(plain):.2f} s; with -history: median {statistics.median(kept):.2f} s")
print(f"wall time ratio with/without, per pair: {' '.join(f'{r:.2f}' for r in ratios)}; "
      f"median {statistics.median(ratios):.2f}")
print(f"processor time: median {statistics.median(plain_cpu):.2f} s without, {statistics.median(kept_cpu):.2f} s with; "
      f"ratio per pair: {' '.join(f'{r:.2f}' for r in cpu_ratios)}; median {statistics.median(cpu_ratios):.2f}")
print(f"peak memory: median {statistics.median(plain_rss) / 1024:.0f} MiB without, "
      f"{statistics.median(kept_rss) / 1024:.0f} MiB with")
for name, runs in (("summary", summary_plain), ("summary -history", summary_kept)):
    print(f"{name}: median {statistics.median(column(runs, 0)):.2f} s, processor {statistics.median(column(runs, 1)):.2f} s, "
          f"peak memory {statistics.median(column(runs, 2)) / 1024:.0f} MiB")
print(f"history file {size / 1e6:.1f} MB, history.jsonp {viewer / 1e6:.2f} MB, data scripts {scripts / 1e6:.1f} MB: "
      f"history file {100 * size / scripts:.1f}% of the data scripts")
PY
input_bytes=$(find "$dir" -mindepth 2 -maxdepth 2 -name '*.json' -printf '%s\n' | awk '{s += $1} END {print s}')
RUNS=$pairs bench/thread_sweep.py "report -history" "$input_bytes" "cp $corpus/earlier.json $history" \
  "$ruv" report -dir "$dir" -history "$history" -history-runs "$runs"
RUNS=$pairs bench/thread_sweep.py "summary -history" "$input_bytes" true "$ruv" summary -dir "$dir" -history "$history"
