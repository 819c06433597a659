"""What a power cut leaves on the disk, rebuilt from the file changes a run made.

The shim file_ops_shim.c records every change the program makes under a root folder
(writes, truncations, syncs, creations, renames, removals). ``Disk`` replays those
records in order and can, after any record, lay out two pictures of the root:

- ``durable``: what a power cut at that moment leaves, on the strict model of a disk
  that keeps only what was synced: a file holds what it held at its latest fsync (or
  fdatasync) and nothing written after; a folder holds the names it held at its latest
  fsync, and a name created or renamed since is gone. Folders that were there before
  the run count as synced.
- ``current``: everything as the running program sees it (all writes kept).
"""

import os
import struct


class Node:
    """A file or folder: its content as written and as last synced."""

    def __init__(self, folder, synced_empty=True):
        self.folder = folder
        self.data = bytearray()
        self.entries = {}
        # Never synced: a file is empty after a cut, a folder has no names.
        self.synced_data = b"" if synced_empty else None
        self.synced_entries = {}

    def sync(self):
        if self.folder:
            self.synced_entries = dict(self.entries)
        else:
            self.synced_data = bytes(self.data)


def read_records(path):
    """The records of a shim log as tuples (kind, ...)."""
    with open(path, "rb") as f:
        raw = f.read()
    records, at = [], 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from(fmt, raw, at)
        at += struct.calcsize(fmt)
        return values

    def text():
        nonlocal at
        (length,) = take("<H")
        value = raw[at:at + length].decode("utf-8", "surrogateescape")
        at += length
        return value

    while at < len(raw):
        kind = chr(raw[at])
        at += 1
        if kind in "CO":
            inode, folder = take("<QB")
            records.append((kind, inode, bool(folder), text()))
        elif kind == "W":
            inode, offset, length = take("<QQI")
            records.append((kind, inode, offset, raw[at:at + length]))
            at += length
        elif kind == "T":
            records.append((kind,) + take("<QQ"))
        elif kind == "S":
            records.append((kind,) + take("<Q"))
        elif kind == "R":
            records.append((kind, text(), text()))
        elif kind == "U":
            records.append((kind, text()))
        else:
            raise ValueError("unknown record %r at byte %d" % (kind, at - 1))
    return records


class Disk:
    """The replayed state of the root folder."""

    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.top = Node(folder=True)
        self.by_inode = {}

    def _folder_of(self, path):
        """The folder node holding `path` and the name in it; folders the records never
        made were there before the run and count as synced."""
        parts = os.path.relpath(path, self.root).split(os.sep)
        node = self.top
        for part in parts[:-1]:
            child = node.entries.get(part)
            if child is None:
                child = Node(folder=True)
                node.entries[part] = child
                node.synced_entries[part] = child
            node = child
        return node, parts[-1]

    def _node(self, inode):
        return self.by_inode[inode]

    def apply(self, record):
        kind = record[0]
        if kind == "C":
            _, inode, folder, path = record
            node = Node(folder)
            parent, name = self._folder_of(path)
            parent.entries[name] = node
            self.by_inode[inode] = node
        elif kind == "O":
            _, inode, folder, path = record
            parent, name = self._folder_of(path)
            node = parent.entries.get(name)
            if node is None:  # there before the run
                node = Node(folder, synced_empty=False)
                parent.entries[name] = node
                parent.synced_entries[name] = node
            self.by_inode[inode] = node
        elif kind == "W":
            _, inode, offset, data = record
            node = self._node(inode)
            if len(node.data) < offset:
                node.data.extend(b"\0" * (offset - len(node.data)))
            node.data[offset:offset + len(data)] = data
        elif kind == "T":
            _, inode, size = record
            node = self._node(inode)
            del node.data[size:]
            node.data.extend(b"\0" * (size - len(node.data)))
        elif kind == "S":
            self._node(record[1]).sync()
        elif kind == "R":
            _, source, target = record
            from_parent, from_name = self._folder_of(source)
            to_parent, to_name = self._folder_of(target)
            if from_name in from_parent.entries:  # else a name made where the shim did not see it
                to_parent.entries[to_name] = from_parent.entries.pop(from_name)
        elif kind == "U":
            parent, name = self._folder_of(record[1])
            parent.entries.pop(name, None)

    def lay_out(self, out, durable):
        """Writes the root as a cut would leave it (`durable`) or as it stands into the
        folder `out`."""
        def write(node, path):
            os.makedirs(path, mode=0o700, exist_ok=True)
            entries = node.synced_entries if durable else node.entries
            for name, child in entries.items():
                target = os.path.join(path, name)
                if child.folder:
                    write(child, target)
                    continue
                data = child.synced_data if durable else child.data
                with open(target, "wb") as f:
                    f.write(data or b"")
                os.chmod(target, 0o600)
        write(self.top, out)


def sync_points(records, inodes):
    """Indices of the records that sync one of `inodes`."""
    return [i for i, record in enumerate(records) if record[0] == "S" and record[1] in inodes]


def inodes_named(records, suffixes):
    """Inodes ever created or opened under a name ending in one of `suffixes`."""
    return {record[1] for record in records if record[0] in "CO" and record[3].endswith(suffixes)}
