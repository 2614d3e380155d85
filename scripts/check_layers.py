#!/usr/bin/env python3
"""Checks that every #include in the shipped code points down the layer table of docs/architecture.md.

The table (section "## Layers") lists folders by layer, lowest first. A source file belongs to the
deepest listed folder that holds it. It may include files of its own folder (and the folders below
it on disk that the table does not list) and of folders on a lower layer; never a folder on its own
layer or above, and never one the table does not list. Tests, benchmarks and fuzz targets sit on top
of everything and are not checked.

  scripts/check_layers.py          checks the tracked sources, prints each wrong include
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECKED = ("platform/", "src/", "tools/")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_layers():
    text = (ROOT / "docs/architecture.md").read_text(encoding="utf-8")
    section = text.split("\n## Layers\n", 1)
    if len(section) != 2:
        sys.exit("check_layers: docs/architecture.md has no '## Layers' section")
    layers = {}
    for line in section[1].split("\n## ", 1)[0].splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[0].isdigit():
            continue
        for folder in re.findall(r"`([^`]+)`", cells[1]):
            folder = folder.rstrip("/")
            if folder in layers:
                sys.exit(f"check_layers: {folder} is listed twice")
            layers[folder] = int(cells[0])
    if not layers:
        sys.exit("check_layers: the '## Layers' table lists no folder")
    return layers


def owner(path, layers):
    """The deepest listed folder holding `path`, or None."""
    parts = pathlib.PurePosixPath(path).parent.parts
    for n in range(len(parts), 0, -1):
        folder = "/".join(parts[:n])
        if folder in layers:
            return folder
    return None


def main():
    layers = read_layers()
    files = subprocess.run(["git", "ls-files", "*.h", "*.cpp"], cwd=ROOT, check=True,
                           capture_output=True, text=True).stdout.split()
    faults = []
    for path in files:
        if not path.startswith(CHECKED):
            continue
        home = owner(path, layers)
        if home is None:
            faults.append(f"{path}: its folder is not in the layer table")
            continue
        source = (ROOT / path).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(source.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or "/" not in m.group(1):
                continue  # a file beside this one
            target = owner(m.group(1), layers)
            if target == home:
                continue
            if target is None:
                faults.append(f"{path}:{number}: includes {m.group(1)}, whose folder is not in the layer table")
            elif layers[target] >= layers[home]:
                faults.append(f"{path}:{number}: {home} (layer {layers[home]}) includes {m.group(1)} "
                              f"from {target} (layer {layers[target]}), which does not stand below it")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print("check_layers: includes must point down the table in docs/architecture.md (## Layers)",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
