#!/usr/bin/env bash
# Times `ruv report` on generated report directories beside its limit
# reference in the same hyperfine session: one process that reads every
# per-class file through one reused buffer and writes files of the report's
# output sizes (report_reference). Every run starts after sync, so that the
# writeback of the run before does not land in it. Prints the wall and
# processor time ratios, and the peak resident memory and page faults of
# both.
# Then sweeps the thread count (bench/thread_sweep.py: THREADS, CORES,
# FUTEX) and prints each count against one thread.
#
# usage: bench/report/run.sh [SIZE...]      (default: 50 500)
# A SIZE is megabytes of per-class JSON; "lean195" is 195 MB of classes with
# bare methods (about a million methods); "timed50" is the classes of "50"
# with a duration on every method and class, as imported results have them.
# Environment: BUILD (default build/bench), CORPUS (default
# ${TMPDIR:-/tmp}/ruv-report-corpus), RUNS (runs per command, default 5),
# RUV (the binary to time, default BUILD/ruv), BEFORE (an earlier build of
# ruv to time beside it in the same session, optional). Corpora stay for the
# next run; delete CORPUS when done.
# Needs hyperfine and GNU time (scripts/setup --bench).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD:-build/bench}
corpus=${CORPUS:-${TMPDIR:-/tmp}/ruv-report-corpus}
runs=${RUNS:-5}
sizes=("$@")
((${#sizes[@]})) || sizes=(50 500)

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target ruv make_report_corpus report_reference >/dev/null
ruv=${RUV:-$build/ruv}
reference=$build/bench/report/report_reference
mkdir -p "$corpus"

for size in "${sizes[@]}"; do
  dir=$corpus/c$size
  if [[ ! -d $dir ]]; then
    if [[ $size == lean* ]]; then
      "$build/bench/report/make_report_corpus" -lean "$dir" "${size#lean}"
    elif [[ $size == timed* ]]; then
      "$build/bench/report/make_report_corpus" -durations "$dir" "${size#timed}"
    else
      "$build/bench/report/make_report_corpus" "$dir" "$size"
    fi
  fi
  input_bytes=$(find "$dir" -mindepth 2 -maxdepth 2 -name '*.json' -printf '%s\n' | awk '{s += $1} END {print s}')

  # One run first: it warms the page cache and tells what the report writes.
  "$ruv" report -dir "$dir" >/dev/null
  output_sizes=$(find "$dir" -maxdepth 1 -type f -printf '%s ')
  out=$corpus/out
  mkdir -p "$out"

  echo "== $size: input $((input_bytes / 1000000)) MB in $(find "$dir" -mindepth 2 -name '*.json' | wc -l) files"
  hyperfine --style basic --warmup 1 --runs "$runs" --prepare sync --export-json "$corpus/c$size.json" \
    -n report "$ruv report -dir $dir" \
    -n reference "$reference $dir $out $output_sizes" \
    ${BEFORE:+-n before "$BEFORE report -dir $dir"}
  /usr/bin/time -f '%M %R %F' -o "$corpus/report.time" "$ruv" report -dir "$dir" >/dev/null
  /usr/bin/time -f '%M %R %F' -o "$corpus/reference.time" "$reference" "$dir" "$out" $output_sizes
  bench/compare.py "$corpus/c$size.json" "$input_bytes" "$corpus/report.time" "$corpus/reference.time"
  rm -rf "$out"
  bench/thread_sweep.py "report $size" "$input_bytes" true "$ruv" report -dir "$dir"
  bench/thread_sweep.py "summary $size" "$input_bytes" true "$ruv" summary -dir "$dir"
done
