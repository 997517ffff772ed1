#!/usr/bin/env python3
"""The house's layering, checked over the include lines.

Every source includes the project's headers by their path from the top
("screen/console.h"; one include root), so the folder of each include line
says which room it reaches into. LAYERS says, for each folder, which other
folders it may include; a folder may always include itself. A file belongs
to the longest folder of the table its path starts with. Prints each line
that breaks a rule as FILE:LINE: and the rule, and fails if there is one.

    scripts/layers.py [TOP]
"""

import os
import re
import subprocess
import sys

PROGRAM = ["screen", "title", "music", "browser"]
HOSTS = ["hosts", "hosts/terminal", "hosts/window", "hosts/record", "hosts/web", "hosts/audio"]
EVERYTHING = ["machine", "machine/pack"] + PROGRAM + HOSTS + ["driver"]

# From the ground up: the machine, the console, the program's folders, the
# hosts, the driver; then what stands beside the program (tools, tests,
# benchmarks, fuzz targets, the web page's entry point).
LAYERS = {
    "machine": [],
    "machine/pack": ["machine"],
    # The program reads its files from the machine's disk, the pack.
    "screen": ["machine", "machine/pack"],
    "title": ["machine", "screen"],
    "music": ["machine", "machine/pack", "screen"],
    "browser": ["machine", "screen"],
    # The hosts show the machine; they know nothing of the program but the
    # music's pull function, which the sound outputs pull.
    "hosts": ["machine"],
    "hosts/terminal": ["machine", "hosts"],
    "hosts/window": ["machine", "hosts"],
    "hosts/record": ["machine", "hosts"],
    "hosts/web": ["machine", "hosts"],
    "hosts/audio": ["music"],
    "driver": EVERYTHING,
    # The page's entry point: the page's own host and output, no native one.
    "web": ["machine", "machine/pack"] + PROGRAM + ["hosts", "hosts/web", "hosts/audio", "driver"],
    "tools": EVERYTHING,
    "tests": EVERYTHING + ["tools"],
    "bench": EVERYTHING + ["tools", "tests"],
    "fuzz": EVERYTHING + ["tests"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = (".cpp", ".h")


def room(path):
    """The longest folder of LAYERS that `path` lies in, or None."""
    best = None
    for folder in LAYERS:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def allowed(source_room, target_room):
    return target_room == source_room or target_room in LAYERS[source_room]


def sources(top):
    listed = subprocess.run(
        ["git", "-C", top, "ls-files", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True, text=True).stdout.split("\n")
    return sorted(p for p in listed if p.endswith(SOURCE_ENDINGS) and room(p)
                  and os.path.exists(os.path.join(top, p)))


def check(top):
    broken = []
    for path in sources(top):
        source_room = room(path)
        with open(os.path.join(top, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = m.group(1)
                where = f"{path}:{number}: includes \"{header}\": "
                target_room = room(header)
                if target_room is None or not os.path.isfile(os.path.join(top, header)):
                    broken.append(where + "not a header by its path from the top")
                elif not allowed(source_room, target_room):
                    may = ", ".join(LAYERS[source_room]) or "nothing else"
                    broken.append(where + f"{source_room}/ may include only {may}")
    return broken


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    broken = check(top)
    for line in broken:
        print(line)
    if broken:
        print(f"layers: {len(broken)} include(s) break the layering (scripts/layers.py)",
              file=sys.stderr)
        return 1
    print("layers: every include keeps to the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())
