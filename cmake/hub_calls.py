#!/usr/bin/env python3
"""Which calls through the services table (Misc/Services.h) cross no layer.

An entry of the table is set by one library (its provider, found from the
SetService lines) and called by others. A call from the provider itself, or
from a library that links the provider (directly or through what it links),
needs no entry: it can be a plain call. The table keeps the calls upward and
sideways only (and the seams, the entries under a "seam" comment of their
group, which the tests replace).

  cmake -DSOURCE_DIR=. -DWORK_DIR=/tmp/layers -P cmake/CheckLibraryLayers.cmake
  python3 cmake/hub_calls.py /tmp/layers [--entries] [--check]

reads the link graph and the sources of each library that the layering check
wrote (WORK_DIR/graph/libraries.dot, library_sources.txt) and prints the calls
that cross no layer, biggest clusters (caller library, provider library)
first; with --entries also each entry with its callers; with --check it
exits with 1 when any call crosses no layer (the ctest services_calls_layered).
"""
import collections
import os
import re
import sys


def read_graph(path):
    names, edges = {}, collections.defaultdict(set)
    for line in open(path):
        m = re.match(r'\s*"(\w+)" \[ label = "([^"]+)"', line)
        if m:
            names[m.group(1)] = m.group(2)
    for line in open(path):
        m = re.match(r'\s*"(\w+)" -> "(\w+)"', line)
        if m:
            a, b = names.get(m.group(1)), names.get(m.group(2))
            if a and b and a.startswith("kavel_") and b.startswith("kavel_") and a != b:
                edges[a].add(b)
    return edges


def closure(edges, lib):
    seen, todo = set(), [lib]
    while todo:
        for nxt in edges.get(todo.pop(), ()):
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


def read_entries(root):
    """group -> {entry: is_seam} from the X-macro lists of Misc/Services.h."""
    lines = open(os.path.join(root, "Misc/Services.h")).read().split("\n")
    macros, name = {}, None
    for line in lines:
        m = re.match(r"#define (KAVEL_\w+_SERVICES)\(X\)", line)
        if m:
            name = m.group(1)
            macros[name] = []
            continue
        if name:
            macros[name].append(line)
            if not line.rstrip().endswith("\\"):
                name = None
    groups = {}
    text = "\n".join(lines)
    for m in re.finditer(r"G\((\w+),\s*\w+,\s*(KAVEL_\w+_SERVICES)\)", text):
        entries, seam = {}, False
        for line in macros.get(m.group(2), []):
            comment = re.search(r"/\*(.*?)\*/", line)
            if comment and re.match(r"\s*seams?\b", comment.group(1)):
                seam = True  # the entries after a "seam" comment, to the end of the group
            e = re.search(r"X\((\w+),", line)
            if e:
                entries[e.group(1)] = seam
        groups[m.group(2) and m.group(1)] = entries
    return groups


def main():
    work = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    edges = read_graph(os.path.join(work, "graph/libraries.dot"))
    library_of = {}
    for line in open(os.path.join(work, "graph/library_sources.txt")):
        lib, path = line.rstrip("\n").split("\t")
        library_of[path] = lib
    groups = read_entries(root)
    providers = collections.defaultdict(set)
    calls = []  # (caller library, group, entry, path)
    use = re.compile(r"g_App\.(\w+)\.(\w+)")
    for path, lib in library_of.items():
        try:
            text = open(os.path.join(root, path), errors="ignore").read()
        except OSError:
            continue
        for m in re.finditer(r"SetService\(\s*g_App\.(\w+)\.(\w+)", text):
            providers[(m.group(1), m.group(2))].add(lib)
        for m in use.finditer(text):
            before = text[max(0, m.start() - 12):m.start()]
            if "SetService(" in before:
                continue
            calls.append((lib, m.group(1), m.group(2), path))
    clusters = collections.Counter()
    per_entry = collections.defaultdict(list)
    kept = 0
    for lib, group, entry, path in calls:
        prov = providers.get((group, entry))
        if not prov or len(prov) != 1:
            continue
        (prov,) = prov
        if groups.get(group, {}).get(entry):
            continue  # a seam
        if lib == prov or prov in closure(edges, lib):
            kind = "self" if lib == prov else "down"
            clusters[(lib, prov, kind)] += 1
            per_entry[(group, entry)].append(path)
        else:
            kept += 1
    total = sum(clusters.values())
    self_calls = sum(n for (_, _, k), n in clusters.items() if k == "self")
    print(f"{total} calls cross no layer ({self_calls} from the provider itself); {kept} go up or sideways")
    for (lib, prov, kind), n in clusters.most_common():
        print(f"{n:5d}  {lib} -> {prov} ({kind})")
    if "--entries" in sys.argv:
        for (group, entry), paths in sorted(per_entry.items(), key=lambda kv: -len(kv[1])):
            print(f"{len(paths):4d}  {group}.{entry}: {', '.join(sorted(set(paths)))}")
    if "--check" in sys.argv and total:
        print("A library calls what it links through the services table: make these plain calls")
        sys.exit(1)


if __name__ == "__main__":
    main()
