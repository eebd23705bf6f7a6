"""Scores a CSV file that need not fit in memory with dask.dataframe.

    python3 score_csv.py NETWORK DATA.csv OUT.csv [--target VAR]...
                         [--scheduler ADDRESS] [--workers N]

Without --scheduler a distributed.LocalCluster on this machine does the
work; with it, the same code runs on a real Dask cluster (start one with
`dask scheduler` and `dask worker ADDRESS` on each machine; every worker
needs the bnpmml module importable, and DATA.csv and OUT's folder must be
reachable from the workers, e.g. on a shared file system).

The network is shipped to the workers once (it pickles as its lossless
JSON); each worker scores its partitions with Network.score, which follows
the rules of `bnpmml score`: columns matched to variables by name, an
empty cell is missing.
"""
import argparse

import dask
import dask.dataframe as dd
from distributed import Client, LocalCluster

import bnpmml


def _score_partition(frame, net, targets):
    return net.score(frame, targets=targets, threads=1)


def score_csv(network, data, out, targets=None, client=None,
              blocksize="16MB"):
    """Writes the scores of every record of `data` to `out` (one CSV file,
    records in input order). Returns the number of records."""
    net = network if isinstance(network, bnpmml.Network) else bnpmml.load(
        network)
    # Every cell as text, and only an empty cell missing, as the tool reads
    # its input.
    frame = dd.read_csv(data, dtype=str, keep_default_na=False,
                        na_values=[""], blocksize=blocksize)
    meta = net.score(frame._meta, targets=targets)
    shipped = client.scatter(net, broadcast=True) if client else net
    scores = frame.map_partitions(_score_partition, shipped, targets,
                                  meta=meta)
    # The count comes out of the same pass as the scores: len(frame) would
    # read the whole file again.
    written = scores.to_csv(out, single_file=True, index=False,
                            compute=False)
    _, records = dask.compute(written, scores.shape[0])
    return int(records)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("network")
    parser.add_argument("data")
    parser.add_argument("out")
    parser.add_argument("--target", action="append")
    parser.add_argument("--scheduler")
    parser.add_argument("--workers", type=int, default=2)
    args = parser.parse_args()
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=args.workers,
                                     threads_per_worker=1))
    with client:
        records = score_csv(args.network, args.data, args.out, args.target,
                            client)
    print("scored %d records into %s" % (records, args.out))


if __name__ == "__main__":
    main()
