#!/usr/bin/env python3
"""The thread-count sweep that the run.sh scripts share.

usage: thread_sweep.py NAME INPUT_BYTES PREPARE CMD...
Runs CMD at each thread count of THREADS (default "1 2 4 8 15 default";
"default" leaves RUV_THREADS unset: one thread per processor the process may
use), RUNS times each (default 5), after PREPARE (a shell command, or
"true") and sync. Prints, for each count, the medians of the wall time, the
processor time (user and system) and the peak resident memory, the memory
against INPUT_BYTES, and the wall and processor time against the one-thread
run: a count that costs more than one thread shows above 1.00x.
With FUTEX=1, also the futex calls of one more run at each count (strace -f
-c -e futex; give a smaller input, as strace slows every call down). With
CORES (a list for taskset -c, such as 0,1), every run is bound to those
processors, as on a smaller machine.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

name, input_bytes, prepare, command = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
counts = os.environ.get("THREADS", "1 2 4 8 15 default").split()
runs = int(os.environ.get("RUNS", "5"))
cores = os.environ.get("CORES", "")
bind = ["taskset", "-c", cores] if cores else []


def environment(threads):
    env = dict(os.environ)
    env.pop("RUV_THREADS", None)
    if threads != "default":
        env["RUV_THREADS"] = threads
    return env


def timed(threads):
    """(wall seconds, processor seconds, peak resident bytes) of one run."""
    subprocess.run(prepare, shell=True, check=True)
    os.sync()
    # The peak from GNU time, whose own copy before it starts the command is
    # small: a child of this process starts as a copy of Python, and its
    # peak would count that. The times from wait4, to the microsecond.
    with tempfile.NamedTemporaryFile("r") as peak:
        begin = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + bind + command,
                                 env=environment(threads), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - begin
        if os.waitstatus_to_exitcode(status) not in (0, 1):
            sys.exit(f"thread_sweep: {' '.join(command)} failed on {threads} threads")
        # The last line: GNU time puts a note before it when the command fails.
        return wall, usage.ru_utime + usage.ru_stime, int(peak.read().split()[-1]) * 1024


def futex_calls(threads):
    subprocess.run(prepare, shell=True, check=True)
    with tempfile.NamedTemporaryFile("r") as counted:
        subprocess.run(["strace", "-f", "-c", "-e", "trace=futex", "-o", counted.name] + bind + command,
                       env=environment(threads), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for line in counted:
            fields = line.split()
            if fields and fields[-1] == "futex":
                return int(fields[3])
    return 0


rows = {}
for threads in counts:
    got = [timed(threads) for _ in range(runs)]
    rows[threads] = [statistics.median(g[i] for g in got) for i in range(3)]
    if os.environ.get("FUTEX") == "1":
        rows[threads].append(futex_calls(threads))
one = rows.get("1")
print(f"-- {name}: thread sweep{' on processors ' + cores if cores else ''} (medians of {runs})")
for threads, row in rows.items():
    wall, cpu, peak = row[:3]
    line = f"threads {threads:>7}: wall {wall:.3f} s, processor {cpu:.3f} s, peak {peak / 2**20:.0f} MiB " \
           f"({peak / input_bytes:.2f}x input)"
    if one:
        line += f", {wall / one[0]:.2f}x wall and {cpu / one[1]:.2f}x processor of one thread"
    if len(row) > 3:
        line += f", {row[3]} futex calls"
    print(line)
