#!/usr/bin/env python3
"""Prints a command's time against its limit reference from one hyperfine
session, with the peak resident memory and page faults that GNU time
measured for each of them.

usage: compare.py HYPERFINE_JSON INPUT_BYTES COMMAND_TIME REFERENCE_TIME
The *_TIME files hold GNU time's "%M %R %F" line (peak KB, minor and major
faults); the first hyperfine command is the command, the second the reference,
and a third, when there is one, an earlier build of the command timed beside
them (its ratios are printed too).
"""
import json
import sys

results = json.load(open(sys.argv[1]))["results"]
command, reference = results[0], results[1]
input_bytes = int(sys.argv[2])


def usage(path):
    peak_kb, minor, major = (int(x) for x in open(path).read().split()[-3:])
    return peak_kb * 1024, minor + major


def cpu(r):
    return r["user"] + r["system"]


peaks = [usage(p) for p in sys.argv[3:5]]
print(f"wall  {command['command']} {command['median']:.3f} s, reference {reference['median']:.3f} s (medians): "
      f"ratio {command['median'] / reference['median']:.2f}")
# On a busy machine the processor time is the steadier figure.
print(f"cpu   {command['command']} {cpu(command):.3f} s, reference {cpu(reference):.3f} s (means): "
      f"ratio {cpu(command) / cpu(reference):.2f}")
for earlier in results[2:]:
    print(f"wall  {earlier['command']} {earlier['median']:.3f} s: ratio {earlier['median'] / reference['median']:.2f}; "
          f"cpu {cpu(earlier):.3f} s: ratio {cpu(earlier) / cpu(reference):.2f}")
for (name, (peak, faults)) in zip((command["command"], "reference"), peaks):
    print(f"{name}: peak resident {peak / 1e6:.1f} MB ({peak / input_bytes:.2f} x input), {faults} page faults")
