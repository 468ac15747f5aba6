#!/usr/bin/env python3
"""check-includes.py [TOP]: every quoted #include of the tree keeps the dependency rule.

Folders: product code is apps/<x>, lib/<x> and drivers/<x>; stand-ins are platform/<x>;
common/ is shared by all; tests and tools are testing/ and any tests/, fuzz/, tools/ or
bench/ folder. A header is public when it lies under an include/ folder of its area.

- Product code includes its own headers, common/, the public headers of other product areas,
  and a stand-in only through the public header of the outside interface it replaces.
- A stand-in includes its own headers, common/ and public headers only: never another
  stand-in's private headers nor product internals.
- common/ includes only common/; nothing but tests and tools includes test support.
- No two areas include each other, directly or round a longer loop.
- Tests and tools may include what they test.

An include is resolved as the compiler would find it: beside the including file, else the
one file in the tree whose path ends with the included path. Headers not in the tree (the
system's, generated ones) are not checked. Prints each offending include; exits 1 on any.
"""

import os
import re
import sys

CODE = re.compile(r"\.(c|cc|cpp|h|hpp|inl|inc|rc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
AREAS = ("apps", "lib", "drivers", "platform")
TEST_FOLDERS = {"tests", "fuzz", "tools", "bench"}

# Stand-in folders that replace no outside interface: our own engines, which product code
# reaches only through the stand-ins built on them.
ENGINES = {
    "platform/obex/include/": "the OBEX engine; products use the ObexFileLib, ObexPushLib and GOEP faces",
    "platform/stack/include/": "the stack simulator; products reach it through BtCoreApi and common/",
}

# Allowed exceptions, by the included header's file name, each with its reason (none today).
EXCEPTIONS = {}


def area(path):
    parts = path.split("/")
    if parts[0] in AREAS and len(parts) > 2:
        return "/".join(parts[:2])
    return parts[0]


def kind(path):
    parts = path.split("/")
    if parts[0] == "testing" or TEST_FOLDERS & set(parts[:-1]):
        return "test"
    return {"apps": "product", "lib": "product", "drivers": "product", "platform": "stand-in",
            "common": "common"}.get(parts[0], "other")


def is_public(path):
    depth = len(area(path).split("/"))
    return "include" in path.split("/")[depth:-1]


def fault(source, header):
    """Why source may not include header (in another area), or None."""
    if kind(header) == "test":
        return "test support, for tests and tools only"
    if kind(source) == "common":
        return "common/ includes only common/"
    if kind(header) == "common":
        return None
    if not is_public(header):
        return "a private header of " + area(header)
    if kind(source) == "product":
        for prefix, what in ENGINES.items():
            if header.startswith(prefix):
                return what
    return None


def tree_files(top):
    files = []
    for folder in AREAS + ("common", "testing"):
        for root, _, names in os.walk(os.path.join(top, folder)):
            rel = os.path.relpath(root, top).replace(os.sep, "/")
            files += [rel + "/" + name for name in names]
    return files


def main():
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    files = tree_files(top)
    known = set(files)
    by_suffix = {}
    for f in files:
        parts = f.split("/")
        for i in range(len(parts)):
            by_suffix.setdefault("/".join(parts[i:]), []).append(f)

    faults, edges, checked = [], {}, 0
    for source in sorted(f for f in files if CODE.search(f) and kind(f) != "test"):
        with open(os.path.join(top, source), errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(source), name)).replace(os.sep, "/")
                found = [beside] if beside in known else by_suffix.get(name, [])
                if not found or any(area(h) == area(source) for h in found):
                    continue
                checked += 1
                header = found[0]
                why = [fault(source, h) for h in found]
                if all(why) and os.path.basename(header) not in EXCEPTIONS:
                    faults.append(f'{source}:{number}: includes "{name}" ({header}): {why[0]}')
                if kind(source) != "common" and kind(header) not in ("common", "test"):
                    edges.setdefault((area(source), area(header)), f"{source}:{number}")

    # a loop between areas: an edge whose target reaches its source again
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)

    def reaches(start, goal):
        seen, todo = set(), [start]
        while todo:
            node = todo.pop()
            if node == goal:
                return True
            if node not in seen:
                seen.add(node)
                todo += graph.get(node, ())
        return False

    for (a, b), where in sorted(edges.items()):
        if reaches(b, a):
            faults.append(f"{where}: {a} includes {b}, which includes {a} in turn")

    for f in faults:
        print(f)
    print(f"include rule: {checked} includes across areas, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
