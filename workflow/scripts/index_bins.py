"""The records of a bgzipped VCF or a BCF file along each contig, as its
.tbi or .csi index holds them, without reading the file itself: per contig
its record count and, per leaf bin of the index (16 kb for .tbi), how many
bytes of the file its records take. The shard plan cuts chromosomes where
these bytes, and so the records, split evenly."""
import gzip
import os
import struct


def index_of(path):
    """The index file of path, or None."""
    for suffix in (".csi", ".tbi"):
        if os.path.exists(path + suffix):
            return path + suffix
    return None


def _chunk_bytes(begin, end):
    # A virtual offset is the compressed block's file offset, shifted left by
    # 16, plus the offset within the block's 64 kB of text; block text packs
    # to about a quarter of its size.
    return max(0, (end >> 16) - (begin >> 16)) + ((end & 0xFFFF) - (begin & 0xFFFF)) / 4.0


class IndexBins:
    """names: contig names the index holds (None for a BCF's .csi, whose
    names are the header's); contigs: per contig index, a dict of records
    (int or None) and bins (leaf bin number -> bytes); shift: log2 of the
    leaf width in base pairs."""

    def __init__(self, path):
        with gzip.open(path, "rb") as stream:
            data = stream.read()
        self.names = None
        self.contigs = []
        magic = data[:4]
        if magic == b"TBI\1":
            n_ref = struct.unpack_from("<i", data, 4)[0]
            at = self._read_names(data, 8)
            self.shift, depth, csi = 14, 5, False
        elif magic == b"CSI\1":
            self.shift, depth, l_aux = struct.unpack_from("<iii", data, 4)
            if l_aux >= 28:
                self._read_names(data, 16)
            at = 16 + l_aux
            n_ref = struct.unpack_from("<i", data, at)[0]
            at += 4
            csi = True
        else:
            raise ValueError(f"{path} is neither a .tbi nor a .csi index")
        first_leaf = ((1 << 3 * depth) - 1) // 7
        pseudo = ((1 << 3 * (depth + 1)) - 1) // 7 + 1
        for _ in range(n_ref):
            n_bin = struct.unpack_from("<i", data, at)[0]
            at += 4
            records, bins = None, {}
            for _ in range(n_bin):
                bin_number = struct.unpack_from("<I", data, at)[0]
                at += 12 if csi else 4
                n_chunk = struct.unpack_from("<i", data, at)[0]
                at += 4
                chunks = struct.unpack_from(f"<{2 * n_chunk}Q", data, at)
                at += 16 * n_chunk
                if bin_number == pseudo:
                    if n_chunk >= 2:
                        records = chunks[2]
                elif bin_number >= first_leaf:
                    leaf = bin_number - first_leaf
                    bins[leaf] = bins.get(leaf, 0.0) + sum(
                        _chunk_bytes(chunks[2 * k], chunks[2 * k + 1]) for k in range(n_chunk))
            if not csi:
                n_intv = struct.unpack_from("<i", data, at)[0]
                at += 4 + 8 * n_intv
            self.contigs.append({"records": records, "bins": bins})

    def _read_names(self, data, at):
        # The tabix header: format, three columns, meta character, skipped
        # lines, then the names' length and the names.
        l_nm = struct.unpack_from("<i", data, at + 24)[0]
        start = at + 28
        self.names = [n.decode() for n in data[start:start + l_nm].split(b"\0") if n]
        return start + l_nm


def cuts(bins, shift, parts):
    """Start positions (1-based) of shards 2..parts of a contig: at leaf bin
    boundaries where the bins' bytes reach 1/parts, 2/parts, ... of the
    total; fewer when the bins do not allow that many."""
    leaves = sorted(bins)
    total = sum(bins.values())
    if parts <= 1 or not leaves or total <= 0:
        return []
    starts, running, k = [], 0.0, 1
    for leaf in leaves[:-1]:
        running += bins[leaf]
        while k < parts and running >= total * k / parts:
            start = ((leaf + 1) << shift) + 1
            if not starts or starts[-1] < start:
                starts.append(start)
            k += 1
    return starts


def end_of(bins, shift):
    """One past the last position (1-based) any leaf bin can hold."""
    return ((max(bins) + 1) << shift) + 1 if bins else 2
