#!/usr/bin/env python3
"""Scoring from Python against the tool on the same records.

    PYTHONPATH=build/python python3 bench/python_score.py build/cli/bnpmml \
        examples/data/alarm.pmml [RECORDS] [THREADS]

Draws RECORDS forward samples (each variable observed with probability 0.7,
the last variable the target, never observed), writes them as CSV, then
prints the best of three runs of `bnpmml score` on the file and of
Network.score on the same records already in a DataFrame (the CSV is read
once, outside the timing), and their ratio.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import bnpmml


def sample(net, records, seed=1, observed=0.7):
    rng = np.random.default_rng(seed)
    names = net.variables
    at = {}
    done = set()
    while len(done) < len(names):
        for v in names:
            if v in done or any(p not in done for p in net.parents(v)):
                continue
            table = np.asarray(net.cpt(v), dtype=float)
            table = table / table.sum(axis=-1, keepdims=True)
            rows = table.reshape(-1, table.shape[-1])
            index = np.zeros(records, dtype=np.int64)
            for p in net.parents(v):
                index = index * len(net.states(p)) + at[p]
            cum = np.cumsum(rows, axis=1)[index]
            u = rng.random(records)[:, None]
            at[v] = np.minimum((u > cum).sum(axis=1), table.shape[-1] - 1)
            done.add(v)
    target = names[-1]
    frame = {}
    for v in names:
        if v == target:
            continue
        texts = np.array(net.states(v), dtype=object)[at[v]]
        texts[rng.random(records) >= observed] = ""
        frame[v] = texts
    return pd.DataFrame(frame), target


def best(f, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    tool, network = sys.argv[1], sys.argv[2]
    records = int(sys.argv[3]) if len(sys.argv) > 3 else 100_000
    threads = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    net = bnpmml.load(network)
    frame, target = sample(net, records)
    with tempfile.TemporaryDirectory() as tmp:
        csv = os.path.join(tmp, "records.csv")
        frame.to_csv(csv, index=False)
        read = pd.read_csv(csv, dtype=str, keep_default_na=False,
                           na_values=[""])
        cmd = [tool, "score", network, csv, "--target", target, "--threads",
               str(threads)]
        t_tool = best(lambda: subprocess.run(cmd, check=True,
                                             stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
        t_py = best(lambda: net.score(read, targets=[target],
                                      threads=threads))
    print("%s, %d records, %d thread(s), target %s" %
          (os.path.basename(network), records, threads, target))
    print("  bnpmml score (whole process) %.3f s  %.0f records/s" %
          (t_tool, records / t_tool))
    print("  Network.score (frame in memory) %.3f s  %.0f records/s" %
          (t_py, records / t_py))
    print("  ratio python / tool: %.2f" % (t_py / t_tool))


if __name__ == "__main__":
    main()
