#!/usr/bin/python3
"""Resident memory per mapped file of the processes kept by agent_memory.py --smaps.

  bench/smaps_summary.py FOLDER [--top 40]

Adds up Rss, Anonymous and Private_Dirty per mapped file (unnamed mappings
as "[anonymous]", the Linux heap as "[heap]") for each FOLDER/<name>.smaps
and prints them side by side in KiB, the mappings where the agent has the
most more than the larger floor first.
"""
import argparse
import collections
import os
import re

HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ (\d+)\s*(.*)$")


def read(path):
    """{mapping name: Counter(Rss, Anonymous, Private_Dirty, Size, regions)}."""
    totals = collections.defaultdict(collections.Counter)
    name = None
    with open(path) as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                start, end, _, inode, label = m.groups()
                name = label.strip() or "[anonymous]"
                totals[name]["regions"] += 1
                totals[name]["Size"] += (int(end, 16) - int(start, 16)) // 1024
                continue
            key, _, rest = line.partition(":")
            if key in ("Rss", "Anonymous", "Private_Dirty"):
                totals[name][key] += int(rest.split()[0])
    return totals


def group(name):
    """The kind of a mapping, for the totals."""
    if name == "[anonymous]":
        return "anonymous (stacks, Windows heaps, TEBs)"
    if name == "[heap]":
        return "Linux heap"
    if "quorvel" in os.path.dirname(name) and name.endswith((".exe", ".dll", ".so")):
        return "our images"
    if "/wine/x86_64-windows/" in name:
        return "Wine PE DLLs"
    if "/wine/x86_64-unix/" in name:
        return "Wine Unix libraries"
    if "libX" in name or "libxcb" in name:
        return "X libraries"
    if name.endswith((".ttf", ".otf")) or "fontconfig" in name:
        return "fonts"
    if name.startswith(("/usr/lib", "/lib")):
        return "other Linux libraries"
    return "other"


def short(name):
    for marker in ("/dist/quorvel/", "/lib/wine/", "/drive_c/"):
        if marker in name:
            return name.split(marker, 1)[1]
    return name


def main():
    p = argparse.ArgumentParser()
    p.add_argument("folder")
    p.add_argument("--top", type=int, default=40)
    a = p.parse_args()
    names = sorted(f[:-6] for f in os.listdir(a.folder) if f.endswith(".smaps"))
    if "agent" in names:
        names.remove("agent")
        names.insert(0, "agent")
    tables = {n: read(os.path.join(a.folder, n + ".smaps")) for n in names}
    keys = set().union(*tables.values())

    def rss(n, k):
        return tables[n][k]["Rss"] if k in tables[n] else 0

    order = sorted(keys, key=lambda k: -(rss(names[0], k) - max(rss(n, k) for n in names[1:])))
    print(" ".join(f"{n + ' rss/anon/dirty':>24}" for n in names), " mapping")
    for k in order[: a.top]:
        cells = []
        for n in names:
            c = tables[n].get(k, collections.Counter())
            cells.append(f"{c['Rss']:>8} {c['Anonymous']:>7} {c['Private_Dirty']:>7}")
        print(" ".join(cells), "", short(k))
    groups = {n: collections.Counter() for n in names}
    for n in names:
        for k, c in tables[n].items():
            groups[n][group(k)] += c["Rss"]
    print()
    print(f"{'Rss by kind':40}", " ".join(f"{n:>8}" for n in names))
    for g in sorted(set().union(*groups.values()), key=lambda g: -groups[names[0]][g]):
        print(f"{g:40}", " ".join(f"{groups[n][g]:>8}" for n in names))
    for n in names:
        t = collections.Counter()
        for c in tables[n].values():
            t.update(c)
        print(f"{n}: Rss {t['Rss']} KiB, Anonymous {t['Anonymous']}, Private_Dirty {t['Private_Dirty']}")


if __name__ == "__main__":
    main()
