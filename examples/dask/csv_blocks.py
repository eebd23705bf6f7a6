"""What the Dask examples share: the network, a CSV file cut into blocks of
whole records under its header, and the cluster they run on."""
from dask.bytes import read_bytes
from distributed import Client, LocalCluster

import bnpmml


def network_of(network):
    """`network` itself if it is a bnpmml.Network, else the one it names."""
    if isinstance(network, bnpmml.Network):
        return network
    return bnpmml.load(network)


def csv_blocks(data, blocksize):
    """The header row's bytes (line break included) and the file's blocks
    of whole records; the first block still begins with the header."""
    with open(data, "rb") as f:
        header = f.readline()
    _, blocks = read_bytes(str(data), delimiter=b"\n", blocksize=blocksize,
                           sample=False)
    return header, blocks[0]


def drop_header(block):
    """The first block without its header row."""
    return block.split(b"\n", 1)[1] if b"\n" in block else b""


def add_cluster_arguments(parser):
    parser.add_argument("--scheduler")
    parser.add_argument("--workers", type=int, default=2)


def client_of(args):
    """A client of the cluster at --scheduler, else of a LocalCluster."""
    if args.scheduler:
        return Client(args.scheduler)
    return Client(LocalCluster(n_workers=args.workers, threads_per_worker=1))
