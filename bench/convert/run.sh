#!/usr/bin/env bash
# Times `ruv convert` on generated event logs beside its limit reference in
# the same hyperfine session: one process that reads each log through one
# reused buffer and writes a file of the output's size beside it
# (convert_reference). Both run with no outputs present (they are removed
# before each run) and with every output already there; every run starts
# after sync, so that the writeback of the run before does not land in it.
# Prints the wall and processor time ratios, and the peak resident memory
# and page faults of both.
# Then sweeps the thread count (bench/thread_sweep.py: THREADS, CORES,
# FUTEX) and prints each count against one thread.
#
# usage: bench/convert/run.sh [SIZE...]      (default: 50 one500)
# A SIZE is megabytes of event logs in one log per class; "one500" is a
# single log of 500 MB.
# Environment: BUILD (default build/bench), CORPUS (default
# ${TMPDIR:-/tmp}/ruv-convert-corpus), RUNS (runs per command, default 5),
# RUV (the binary to time, default BUILD/ruv), BEFORE (an earlier build of
# ruv to time beside it in the same session, optional). Delete CORPUS when
# done.
# Needs hyperfine and GNU time (scripts/setup --bench).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD:-build/bench}
corpus=${CORPUS:-${TMPDIR:-/tmp}/ruv-convert-corpus}
runs=${RUNS:-5}
sizes=("$@")
((${#sizes[@]})) || sizes=(50 one500)

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target ruv make_report_corpus convert_reference >/dev/null
ruv=${RUV:-$build/ruv}
reference=$build/bench/convert/convert_reference
mkdir -p "$corpus"

for size in "${sizes[@]}"; do
  dir=$corpus/c$size
  if [[ ! -d $dir ]]; then
    if [[ $size == one* ]]; then
      "$build/bench/report/make_report_corpus" -events -one "$dir" "${size#one}"
    else
      "$build/bench/report/make_report_corpus" -events "$dir" "$size"
    fi
  fi
  input_bytes=$(find "$dir" -maxdepth 1 -name '*.events' -printf '%s\n' | awk '{s += $1} END {print s}')

  # One run first: it warms the page cache and tells what convert writes.
  "$ruv" convert "$dir" >/dev/null
  sizes_file=$corpus/c$size.sizes
  find "$dir" -maxdepth 1 -name '*.json' -printf '%f %s\n' >"$sizes_file"
  remove_outputs="find $dir -maxdepth 1 -name '*.json' -delete"

  echo "== $size: input $((input_bytes / 1000000)) MB in $(wc -l <"$sizes_file") logs"
  for outputs in absent present; do
    prepare=true
    [[ $outputs == absent ]] && prepare=$remove_outputs
    echo "-- outputs $outputs"
    hyperfine --style basic --warmup 1 --runs "$runs" --prepare "$prepare; sync" \
      --export-json "$corpus/c$size-$outputs.json" \
      -n convert "$ruv convert $dir" \
      -n reference "$reference $dir $sizes_file" \
      ${BEFORE:+-n before "$BEFORE convert $dir"}
    eval "$prepare"
    /usr/bin/time -f '%M %R %F' -o "$corpus/convert.time" "$ruv" convert "$dir" >/dev/null
    eval "$prepare"
    /usr/bin/time -f '%M %R %F' -o "$corpus/reference.time" "$reference" "$dir" "$sizes_file"
    bench/compare.py "$corpus/c$size-$outputs.json" "$input_bytes" "$corpus/convert.time" "$corpus/reference.time"
  done
  bench/thread_sweep.py "convert $size, outputs absent" "$input_bytes" "$remove_outputs" "$ruv" convert "$dir"
  # Leave the outputs as convert writes them.
  "$ruv" convert "$dir" >/dev/null
done
