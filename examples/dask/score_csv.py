"""Scores a CSV file that need not fit in memory with dask.dataframe.

    python3 score_csv.py NETWORK DATA.csv OUT.csv [--target VAR]...
                         [--scheduler ADDRESS] [--workers N]

Without --scheduler a distributed.LocalCluster on this machine does the
work; with it, the same code runs on a real Dask cluster (start one with
`dask scheduler` and `dask worker ADDRESS` on each machine; every worker
needs the bnpmml module importable, and DATA.csv and OUT's folder must be
reachable from the workers, e.g. on a shared file system).

The network is shipped to the workers once (it pickles as its lossless
JSON). A file is cut into blocks of whole records (dask.bytes.read_bytes
with the line break as delimiter) and each worker scores its blocks' bytes
with Network.score_csv, under the header read once here, by the reader of
`bnpmml score` itself: no pandas parsing on the way in. Data that is
already a dask DataFrame is scored partition by partition with
Network.score, which follows the same rules.
"""
import argparse

import dask
import dask.dataframe as dd

from csv_blocks import (add_cluster_arguments, client_of, csv_blocks,
                        drop_header, network_of)


def _score_partition(frame, net, targets):
    return net.score(frame, targets=targets, threads=1)


def _score_block(block, net, header, targets, first):
    """One block's scores as the bytes `bnpmml score` writes, the header
    row with the first, and the number of records."""
    if first:
        block = drop_header(block)
    text = net.score_csv(block, header=header, targets=targets, threads=1,
                         csv=True, header_row=first)
    return text, text.count(b"\n") - (1 if first else 0)


def score_csv(network, data, out, targets=None, client=None,
              blocksize="16MB"):
    """Writes the scores of every record of the file `data` to `out` (one
    CSV file, records in input order). Returns the number of records."""
    net = network_of(network)
    if isinstance(data, dd.DataFrame):
        return score_frame(net, data, out, targets, client)
    header, blocks = csv_blocks(data, blocksize)
    shipped = client.scatter(net, broadcast=True) if client else net
    parts = [dask.delayed(_score_block)(b, shipped, header, targets, i == 0)
             for i, b in enumerate(blocks)]
    records = 0
    with open(out, "wb") as f:
        if client:
            # Written in order as each block's turn comes, so that only the
            # blocks not yet written are held.
            for future in client.compute(parts):
                text, n = future.result()
                f.write(text)
                records += n
                future.release()
        else:
            for text, n in dask.compute(*parts):
                f.write(text)
                records += n
    return records


def score_frame(net, frame, out, targets=None, client=None):
    """Scores a dask DataFrame partition by partition into `out`."""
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
    add_cluster_arguments(parser)
    args = parser.parse_args()
    with client_of(args) as client:
        records = score_csv(args.network, args.data, args.out, args.target,
                            client)
    print("scored %d records into %s" % (records, args.out))


if __name__ == "__main__":
    main()
