#!/usr/bin/env bash
# Times `ruv import` on generated JUnit XML files of about 50 MB and 500 MB,
# beside the reference in the same hyperfine session: import_reference
# reads every input byte through one reused buffer and writes as many files
# of the same sizes as the import writes; the import runs on one thread
# too (RUV_THREADS=1). Two cases: into an empty directory (the first import
# of a run) and over the files of an earlier import, which the import
# replaces through a staging directory and the reference overwrites in
# place. Every run starts after sync, so that the writeback of the run
# before does not land in it. Prints the time ratios and the peak resident
# memory of `ruv import` against the input size.
# Then sweeps the thread count (bench/thread_sweep.py: THREADS, CORES,
# FUTEX) and prints each count against one thread.
#
# usage: bench/import/run.sh [MEGABYTES...]      (default: 50 500)
# Environment: BUILD (default build/bench), CORPUS (default BUILD/import-corpus),
# RUNS (hyperfine runs per command, default 5), BEFORE (an earlier build of
# ruv to time beside it in the same session, optional).
# Needs hyperfine and GNU time (scripts/setup --bench).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD:-build/bench}
corpus=${CORPUS:-$build/import-corpus}
runs=${RUNS:-5}
sizes=("$@")
((${#sizes[@]})) || sizes=(50 500)

cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target ruv make_junit_corpus import_reference >/dev/null
ruv=$build/ruv
mkdir -p "$corpus"

for mb in "${sizes[@]}"; do
  input=$corpus/j$mb.xml
  [[ -f $input ]] || "$build/bench/import/make_junit_corpus" "$input" "$mb"
  input_bytes=$(stat -L -c %s "$input")
  out=$corpus/out$mb

  # One run first: it warms the page cache and tells what import writes.
  rm -rf "$out"
  "$ruv" import -dir "$out" "$input" >/dev/null
  find "$out/junit" -type f -printf '%s\n' >"$corpus/j$mb.sizes"
  output_bytes=$(awk '{s += $1} END {print s + 0}' "$corpus/j$mb.sizes")
  classes=$(wc -l <"$corpus/j$mb.sizes")

  # The same commands time both cases.
  commands=(
    -n import "$ruv import -dir $out $input"
    -n import-one-thread "RUV_THREADS=1 $ruv import -dir $out $input"
    -n read-write "$build/bench/import/import_reference $input $corpus/ref$mb $corpus/j$mb.sizes"
  )
  [[ -n ${BEFORE:-} ]] && commands+=(-n before "$BEFORE import -dir $out $input")
  hyperfine --style basic --runs "$runs" --export-json "$corpus/j$mb-empty.json" \
    --prepare "rm -rf $out $corpus/ref$mb; sync" "${commands[@]}"
  hyperfine --style basic --warmup 1 --runs "$runs" --prepare sync --export-json "$corpus/j$mb.json" "${commands[@]}"
  rm -rf "$corpus/ref$mb"

  peak_kb=$(/usr/bin/time -f %M "$ruv" import -dir "$out" "$input" 2>&1 >/dev/null | tail -1)
  python3 - "$corpus/j$mb-empty.json" "$corpus/j$mb.json" "$input_bytes" "$output_bytes" "$classes" "$peak_kb" <<'PY'
import json, sys
input_bytes, output_bytes, classes, peak_kb = (int(a) for a in sys.argv[3:7])
print(f"input {input_bytes / 1e6:.1f} MB, output {output_bytes / 1e6:.1f} MB in {classes} classes")
for case, path in (("into an empty directory", sys.argv[1]), ("over an earlier import", sys.argv[2])):
    results = {r["command"]: r for r in json.load(open(path))["results"]}
    ref = results["read-write"]["median"]
    cpu = {name: r["user"] + r["system"] for name, r in results.items()}
    print(f"{case}: read-write {ref:.3f} s, processor time {cpu['read-write']:.3f} s")
    for name in ("import", "import-one-thread", "before"):
        if name not in results:
            continue
        imp = results[name]["median"]
        # On a busy machine the processor time is the steadier figure.
        print(f"  {name} {imp:.3f} s (median): ratio {imp / ref:.2f}; processor time {cpu[name]:.3f} s (mean): "
              f"ratio {cpu[name] / cpu['read-write']:.2f}")
print(f"peak resident {peak_kb * 1024 / 1e6:.1f} MB: {peak_kb * 1024 / input_bytes:.3f} x input")
PY
  bench/thread_sweep.py "import $mb, into an empty directory" "$input_bytes" "rm -rf $out" "$ruv" import -dir "$out" "$input"
done
