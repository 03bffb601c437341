#!/usr/bin/env python3
"""Makes images whose photographs lie in pieces, and their ground truth.

    make_pieces.py IMAGE --medium used|dfrws|shuffled [--seed N] [options]

ext4      a nearly full ext4 disk (root: it is mounted on a loop device): photographs and other
          files in turn, some of both deleted (the photographs zeroed first), more photographs
          written into the holes, twice over, then every photograph deleted. ext4 puts the
          pieces of a file wherever it finds room, often before its first piece.
used      a camera card used until it was full: photographs are shot until the card is full,
          some are deleted as in the camera and more are shot into the holes, twice over, and
          the card is formatted (FAT32 through mtools, which puts a new file into the first
          free clusters and goes on in the next hole, as cameras do). The clusters of deleted
          photographs that were not shot over are zeroed, so every photograph on the card is
          in the manifest.
dfrws     the JPEG layouts of the DFRWS 2006 carving challenge, rebuilt with our photographs,
          with breaks at sectors: a photograph whole, a start signature sector before one, a
          photograph split by text, by an office document, by random bytes, by another whole
          photograph, two intertwined (A1 B1 A2 B2), and one split by a sector that starts with FF D9.
shuffled  hostile: photographs whose clusters are all shuffled over the image, among
          thousands of runs of coded-looking data cut from other photographs.

Beside IMAGE, <stem>.manifest.tsv lists each photograph as make_card.py does, except that
its offset column holds its pieces: byte offset and length of each, "offset+length"
joined by commas, in the photograph's order. score.py reads both forms.
Needs: python3, dosfstools, mtools, libimage-exiftool-perl, e2fsprogs (ext4), velkor-makephotos.
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_card  # noqa: E402

SECTOR = make_card.SECTOR


def photographs(count, seed, staging, makephotos, baseline_only=False):
    """count photographs of small camera frames; with baseline_only, none progressive."""
    plans = make_card.plan_photos(count, make_card.SMALL_FRAMES, seed, staging)
    for plan in plans:
        if baseline_only:
            plan["progressive"] = False
    return make_card.make_photos(plans, makephotos, 2)


def write_manifest(path, header, entries):
    """entries: (name, [(offset, length)...], size, sha256, coding)."""
    with open(path, "w") as m:
        m.write(f"# {header}\n")
        m.write("name\toffset\tsize\tsha256\tcoding\n")
        for name, pieces, size, sha256, coding in sorted(entries, key=lambda e: e[1][0][0]):
            layout = ",".join(f"{offset}+{length}" for offset, length in pieces)
            m.write(f"{name}\t{layout}\t{size}\t{sha256}\t{coding}\n")


def check_pieces(image, entries):
    with open(image, "rb") as f:
        for name, pieces, size, sha256, _ in entries:
            data = b""
            for offset, length in pieces:
                f.seek(offset)
                data += f.read(length)
            if hashlib.sha256(data[:size]).hexdigest() != sha256:
                sys.exit(f"make_pieces: the pieces of {name} do not hold it")


# ---- used: a camera card shot full, thinned and shot again ----

def chains_of(card, names):
    """Each file's clusters, in order, from mshowfat."""
    listing = make_card.run(["mshowfat", "-i", make_card.volume(card)] + [f"::/{make_card.FOLDER}/{n}" for n in names],
                            env=make_card.mtools_env(card.seed))
    chains = {}
    for line in listing.splitlines():
        match = re.match(r"(\S+) (<.*>)$", line.strip())
        if match:
            runs = re.findall(r"<(\d+)(?:-(\d+))?>", match.group(2))
            chains[match.group(1).split("/")[-1].upper()] = [(int(a), int(b or a)) for a, b in runs]
    return chains


def data_area(card):
    boot = open(card.image, "rb").read((make_card.PARTITION_START + 1) * SECTOR)[make_card.PARTITION_START * SECTOR:]
    reserved = int.from_bytes(boot[14:16], "little")
    fat_sectors = int.from_bytes(boot[36:40], "little")
    return (make_card.PARTITION_START + reserved + boot[16] * fat_sectors) * SECTOR, boot[13] * SECTOR


def shoot(card, photo, name):
    """Copies one photograph onto the card; False when it is full (the partial file is removed)."""
    env = make_card.mtools_env(card.seed)
    target = f"::/{make_card.FOLDER}/{name}"
    result = make_card.subprocess.run(["mcopy", "-i", make_card.volume(card), photo.path, target],
                                      capture_output=True, text=True, env=env)
    if result.returncode == 0:
        return True
    make_card.subprocess.run(["mdel", "-i", make_card.volume(card), target], capture_output=True, env=env)
    return False


def delete(card, name):
    make_card.run(["mdel", "-i", make_card.volume(card), f"::/{make_card.FOLDER}/{name}"], env=make_card.mtools_env(card.seed))


def used_card(image, seed, card_mib, makephotos, staging):
    total = card_mib * 1024 * 1024 // SECTOR
    card = make_card.Card(image, total, make_card.cluster_sectors_for(total - make_card.PARTITION_START), seed)
    make_card.blank_card(image, total, False, seed)
    make_card.format_partition(card)
    env = make_card.mtools_env(seed)
    for folder in ("DCIM", make_card.FOLDER):
        make_card.run(["mmd", "-i", make_card.volume(card), "::/" + folder], env=env)
    pool = photographs(max(8, card_mib * 2), seed, staging, makephotos)
    chooser = random.Random(f"used {seed}")
    on_card = []  # (name, photo)
    shot = 0
    for round_ in range(3):
        while True:
            if shot >= len(pool):
                sys.exit("make_pieces: more shots than photographs made; the card would hold copies")
            photo = pool[shot]
            name = f"DSC{shot + 1:05d}.JPG"
            if not shoot(card, photo, name):
                break
            on_card.append((name, photo))
            shot += 1
        if round_ == 2:
            break
        # Deleted in the camera: about one in five, leaving holes the next shots fill.
        for entry in [e for e in on_card if chooser.random() < 0.2]:
            delete(card, entry[0])
            on_card.remove(entry)
    start, cluster = data_area(card)
    chains = chains_of(card, [name for name, _ in on_card])
    entries = []
    used = set()
    for name, photo in on_card:
        pieces = []
        for first, last in chains[name.upper()]:
            pieces.append((start + (first - 2) * cluster, (last - first + 1) * cluster))
            used.update(range(first, last + 1))
        remaining = photo.size
        trimmed = []
        for offset, length in pieces:
            trimmed.append((offset, min(length, remaining)))
            remaining -= trimmed[-1][1]
        entries.append((f"{make_card.FOLDER}/{name}", trimmed, photo.size, photo.sha256, photo.coding))
    # Clusters no listed photograph holds are zeroed: what is left of a deleted photograph
    # is not in the ground truth.
    clusters = (total * SECTOR - start) // cluster
    with open(image, "r+b") as f:
        for c in range(2, clusters + 2):
            if c not in used:
                f.seek(start + (c - 2) * cluster)
                f.write(bytes(cluster))
    check_pieces(image, entries)
    make_card.format_partition(card)
    check_pieces(image, entries)
    return entries, f"medium=used seed={seed} bytes={total * SECTOR} cluster_bytes={cluster}"


# ---- dfrws: the 2006 challenge's JPEG layouts ----

def office_document(size, seed):
    """Bytes as an office file holds them: a compound-file header and text runs."""
    stream = random.Random(f"doc {seed}")
    data = bytearray(bytes.fromhex("D0CF11E0A1B11AE1") + bytes(24))
    words = ["budget", "meeting", "quarter", "report", "figure", "total", "review"]
    while len(data) < size:
        data += (" ".join(stream.choice(words) for _ in range(12)) + "\r\n").encode("utf-16-le")
    return bytes(data[:size])


def text_block(size, seed):
    stream = random.Random(f"text {seed}")
    words = ["the", "card", "photo", "holiday", "beach", "river", "mountain", "family"]
    out = ""
    while len(out) < size:
        out += " ".join(stream.choice(words) for _ in range(10)) + ".\n"
    return out[:size].encode()


def sectors(n):
    return (n + SECTOR - 1) // SECTOR


def dfrws(image, seed, makephotos, staging):
    photos = photographs(12, seed, staging, makephotos, baseline_only=True)
    chooser = random.Random(f"dfrws {seed}")
    parts = []  # (bytes, owner, index of piece) in image order
    entries = {}

    def put(data, owner=None):
        parts.append((data, owner))

    def split(photo, at_sector):
        data = open(photo.path, "rb").read()
        return data[:at_sector * SECTOR], data[at_sector * SECTOR:]

    def cut_point(photo):
        return chooser.randrange(8, sectors(photo.size) - 8)

    filler = lambda n: text_block(n * SECTOR, chooser.random())  # noqa: E731
    p = iter(photos)
    # 3a/3b: photographs in one piece.
    for _ in range(2):
        photo = next(p)
        put(filler(chooser.randrange(4, 40)))
        put(open(photo.path, "rb").read(), photo)
    # 3c: a sector that starts with a start signature right before a photograph.
    photo = next(p)
    put(b"\xff\xd8\xff\xe0" + bytes(SECTOR - 4))
    put(open(photo.path, "rb").read(), photo)
    # 3d-3g: split by text, an office document, random bytes, another whole photograph.
    for kind in ("text", "office", "random", "photo"):
        photo = next(p)
        first, rest = split(photo, cut_point(photo))
        put(filler(chooser.randrange(2, 20)))
        put(first, photo)
        if kind == "text":
            put(text_block(chooser.randrange(20, 200) * SECTOR, chooser.random()))
        elif kind == "office":
            put(office_document(chooser.randrange(20, 200) * SECTOR, chooser.random()))
        elif kind == "random":
            put(random.Random(f"random {seed}").randbytes(chooser.randrange(20, 200) * SECTOR))
        else:
            inner = next(p)
            put(open(inner.path, "rb").read(), inner)
        put(rest, photo)
    # 3h: two photographs intertwined.
    a, b = next(p), next(p)
    a1, a2 = split(a, cut_point(a))
    b1, b2 = split(b, cut_point(b))
    put(filler(3))
    for data, owner in ((a1, a), (b1, b), (a2, a), (b2, b)):
        put(data, owner)
    # 3j: split by one sector that starts with FF D9.
    photo = next(p)
    first, rest = split(photo, cut_point(photo))
    put(first, photo)
    put(b"\xff\xd9" + bytes(SECTOR - 2))
    put(rest, photo)
    put(filler(16))
    with open(image, "wb") as f:
        for data, owner in parts:
            at = f.tell()
            padded = data + bytes(-len(data) % SECTOR)
            f.write(padded)
            if owner is not None:
                entries.setdefault(owner.name, (owner, []))[1].append((at, len(data)))
    result = [(f"dfrws/{photo.name}", pieces, photo.size, photo.sha256, photo.coding) for photo, pieces in entries.values()]
    check_pieces(image, result)
    return result, f"medium=dfrws seed={seed} bytes={os.path.getsize(image)} cluster_bytes={SECTOR}"


# ---- ext4: a nearly full disk, photographs and other files in turn ----

def extents(path):
    """A file's extents from filefrag: (physical byte offset, bytes), in the file's order."""
    listing = make_card.run(["filefrag", "-v", "-b4096", path])
    found = []
    for line in listing.splitlines():
        match = re.match(r"\s*\d+:\s+(\d+)\.\.\s*(\d+):\s+(\d+)\.\.\s*(\d+):\s+(\d+):", line)
        if match:
            found.append((int(match.group(1)), int(match.group(3)) * 4096, int(match.group(5)) * 4096))
    return [(offset, length) for _, offset, length in sorted(found)]


def ext4_disk(image, seed, card_mib, makephotos, staging):
    if os.geteuid() != 0:
        sys.exit("make_pieces: the ext4 medium mounts the image on a loop device: run as root")
    with open(image, "wb") as f:
        f.truncate(card_mib * 1024 * 1024)
    make_card.run(["mkfs.ext4", "-q", "-F", "-b", "4096", "-E", "nodiscard", image])
    mount = os.path.join(staging, "mount")
    os.makedirs(mount)
    make_card.run(["mount", "-o", "loop", image, mount])
    chooser = random.Random(f"ext4 {seed}")
    pool = iter(photographs(max(8, card_mib * 2), seed, staging, makephotos))
    on_disk = []  # (path, photo)
    others = []
    names = iter(range(1, 1 << 30))
    try:
        def write(path, data):
            with open(path, "wb") as f:
                f.write(data)
                f.flush()
                os.fsync(f.fileno())

        def room():
            stats = os.statvfs(mount)
            return stats.f_bavail * stats.f_frsize

        def fill():
            while True:
                photo = next(pool, None)
                if photo is None:
                    sys.exit("make_pieces: more photographs needed than were made")
                if room() < photo.size + (1 << 20):
                    return
                path = os.path.join(mount, f"IMG_{next(names):05d}.JPG")
                shutil.copyfile(photo.path, path)
                on_disk.append((path, photo))
                other = chooser.randrange(64 << 10, 2 << 20)
                if room() > other + (1 << 20):
                    number = next(names)
                    path = os.path.join(mount, f"doc{number:05d}.bin")
                    write(path, random.Random(f"other {seed} {number}").randbytes(other))
                    others.append(path)

        fill()
        for _ in range(2):
            # Deleted photographs are zeroed first, so that the ground truth is the whole truth.
            for entry in [e for e in on_disk if chooser.random() < 0.3]:
                write(entry[0], bytes(entry[1].size))
                os.remove(entry[0])
                on_disk.remove(entry)
            for path in [p for p in others if chooser.random() < 0.3]:
                os.remove(path)
                others.remove(path)
            os.sync()
            fill()
        os.sync()
        entries = []
        for path, photo in on_disk:
            pieces, remaining = [], photo.size
            for offset, length in extents(path):
                pieces.append((offset, min(length, remaining)))
                remaining -= pieces[-1][1]
            entries.append((f"ext4/{os.path.basename(path)}", pieces, photo.size, photo.sha256, photo.coding))
        # Deleted: the file system no longer lists them, their blocks hold them still.
        for path, _ in on_disk:
            os.remove(path)
        os.sync()
    finally:
        make_card.run(["umount", mount])
    check_pieces(image, entries)
    return entries, f"medium=ext4 seed={seed} bytes={card_mib * 1024 * 1024} cluster_bytes=4096"


# ---- shuffled: hostile ----

def shuffled(image, seed, card_mib, makephotos, staging, cluster_sectors=8):
    photos = photographs(6, seed, staging, makephotos, baseline_only=True)
    decoy_staging = os.path.join(staging, "decoys")
    os.makedirs(decoy_staging)
    decoys = photographs(30, seed + 1000, decoy_staging, makephotos, baseline_only=True)
    cluster = cluster_sectors * SECTOR
    clusters = card_mib * 1024 * 1024 // cluster
    chooser = random.Random(f"shuffled {seed}")
    free = list(range(clusters))
    chooser.shuffle(free)
    entries = []
    with open(image, "wb") as f:
        f.truncate(clusters * cluster)
        for photo in photos:
            data = open(photo.path, "rb").read()
            pieces = []
            for i in range(0, len(data), cluster):
                slot = free.pop()
                f.seek(slot * cluster)
                f.write(data[i:i + cluster])
                pieces.append((slot * cluster, len(data[i:i + cluster])))
            entries.append((f"shuffled/{photo.name}", pieces, photo.size, photo.sha256, photo.coding))
        # Runs of coded-looking data: two clusters at a time from the middles of other photographs.
        runs = 0
        while free and runs < clusters // 4:
            decoy = open(chooser.choice(decoys).path, "rb").read()
            at = chooser.randrange(len(decoy) // 4, len(decoy) // 2) // cluster * cluster
            slot = free.pop()
            f.seek(slot * cluster)
            f.write(decoy[at:at + cluster])
            runs += 1
    check_pieces(image, entries)
    return entries, f"medium=shuffled seed={seed} bytes={clusters * cluster} cluster_bytes={cluster} decoy_runs={runs}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1], formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("image")
    parser.add_argument("--medium", choices=["used", "ext4", "dfrws", "shuffled"], required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--card-mib", type=int, default=64, help="card size for used and shuffled (default 64)")
    parser.add_argument("--makephotos", default=os.path.join(os.path.dirname(__file__), "../../build/bin/velkor-makephotos"))
    args = parser.parse_args()
    for tool in ("mkfs.vfat", "mcopy", "exiftool"):
        if shutil.which(tool) is None and not os.path.exists("/sbin/" + tool):
            sys.exit(f"make_pieces: {tool} is missing (packages dosfstools, mtools, libimage-exiftool-perl)")
    os.environ["PATH"] += ":/sbin:/usr/sbin"
    image = os.path.abspath(args.image)
    os.makedirs(os.path.dirname(image), exist_ok=True)
    makephotos = os.path.abspath(args.makephotos)
    with tempfile.TemporaryDirectory(prefix=".make_pieces-", dir=os.path.dirname(image)) as staging:
        if args.medium == "used":
            entries, header = used_card(image, args.seed, args.card_mib, makephotos, staging)
        elif args.medium == "ext4":
            entries, header = ext4_disk(image, args.seed, args.card_mib, makephotos, staging)
        elif args.medium == "dfrws":
            entries, header = dfrws(image, args.seed, makephotos, staging)
        else:
            entries, header = shuffled(image, args.seed, args.card_mib, makephotos, staging)
    stem = re.sub(r"\.img$", "", image)
    write_manifest(stem + ".manifest.tsv", header, entries)
    pieces = [len(e[1]) for e in entries]
    print(f"{image}: {len(entries)} photographs, {sum(1 for n in pieces if n > 1)} in pieces "
          f"({', '.join(f'{n} pieces: {pieces.count(n)}' for n in sorted(set(pieces)) if n > 1)}); {header}")
    print(f"manifest: {stem}.manifest.tsv")


if __name__ == "__main__":
    main()
