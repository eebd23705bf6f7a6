"""Fits a network's tables from a CSV file that need not fit in memory, on
a Dask cluster.

    python3 fit_csv.py NETWORK DATA.csv OUT.pmml [--prior PRIOR]
                       [--missing listwise|available] [--weight COLUMN]
                       [--scheduler ADDRESS] [--workers N]

The file is cut into blocks of whole records (dask.bytes.read_bytes with
the line break as delimiter); each worker counts its blocks straight from
their bytes with Network.counts_csv, under the header read once here, by
the same reader as `bnpmml fit`. The client adds the count tables up and
fits them, so the result equals `bnpmml fit NETWORK DATA.csv -o OUT.pmml`.
Without --scheduler a distributed.LocalCluster on this machine does the
work (every worker needs the bnpmml module, and DATA.csv must be reachable
from them).
"""
import argparse

import dask

from csv_blocks import (add_cluster_arguments, client_of, csv_blocks,
                        drop_header, network_of)


def _count_block(block, net, header, missing, weight):
    return net.counts_csv(block, header=header, missing=missing,
                          weight=weight, threads=1)


def count_csv(network, data, missing=None, weight=None, client=None,
              blocksize="16MB"):
    """The count tables of every record of `data`, summed over its blocks."""
    net = network_of(network)
    header, blocks = csv_blocks(data, blocksize)
    shipped = client.scatter(net, broadcast=True) if client else net
    # The first block begins with the header: it is skipped there.
    parts = [dask.delayed(_count_block)(
        dask.delayed(drop_header)(b) if i == 0 else b, shipped, header,
        missing, weight) for i, b in enumerate(blocks)]
    counts = dask.delayed(sum)(parts[1:], parts[0]) if parts else None
    return dask.compute(counts)[0]


def fit_csv(network, data, out, prior="none", missing=None, weight=None,
            client=None, blocksize="16MB"):
    """Writes the network fitted from `data` to `out`; returns its counts."""
    net = network_of(network)
    counts = count_csv(net, data, missing, weight, client, blocksize)
    net.fit(counts, prior=prior).save(out)
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("network")
    parser.add_argument("data")
    parser.add_argument("out")
    parser.add_argument("--prior", default="none")
    parser.add_argument("--missing")
    parser.add_argument("--weight")
    add_cluster_arguments(parser)
    args = parser.parse_args()
    with client_of(args) as client:
        counts = fit_csv(args.network, args.data, args.out, args.prior,
                         args.missing, args.weight, client)
    print("fitted from %d records into %s" % (counts.records, args.out))


if __name__ == "__main__":
    main()
