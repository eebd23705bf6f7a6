"""Times the Dask examples' byte-block paths on a LocalCluster already
running (its start-up left out): fit_csv.py and score_csv.py over the
given files, in seconds.

    python3 bench/dask_bytes.py NET FIT.csv SCORE.csv TARGET [WORKERS]

Blocks of 4 MB: a few hundred MB then make dozens of blocks, so that the
last round of blocks leaves few workers idle.
"""
import pathlib
import sys
import tempfile
import time

from distributed import Client, LocalCluster

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "examples" / "dask"))

import bnpmml  # noqa: E402
from fit_csv import count_csv  # noqa: E402
from score_csv import score_csv  # noqa: E402


BLOCK = "4MB"


def main():
    net_path, fit_data, score_data, target = sys.argv[1:5]
    workers = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    net = bnpmml.load(net_path)
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1,
                           dashboard_address=None)
    with cluster, Client(cluster) as client, \
            tempfile.TemporaryDirectory() as work:
        client.scatter(net, broadcast=True)
        count_csv(net, fit_data, client=client, blocksize=BLOCK)  # warm up
        start = time.perf_counter()
        counts = count_csv(net, fit_data, client=client, blocksize=BLOCK)
        fit = time.perf_counter() - start
        net.fit(counts)
        start = time.perf_counter()
        score_csv(net, score_data, pathlib.Path(work) / "s.csv", [target],
                  client, blocksize=BLOCK)
        score = time.perf_counter() - start
    print("dask %d workers: fit counts %.3f s, score %.3f s" %
          (workers, fit, score))


if __name__ == "__main__":
    main()
