#!/usr/bin/env python3
"""The README's layout table names every folder of the source tree's top
level (for boards/, tools/, models/ and emu/: each of their folders, a part
of its own), so that a new folder does not go unexplained.

Usage: layout_test.py SOURCE_DIR
"""
import os
import re
import sys

# Folders below the top whose every subfolder is a part of its own.
SPLIT = ("boards", "tools", "models", "emu")


def ignored_folders(source):
    """Folders the build and the set-up make (.gitignore's folder lines)."""
    names = {".git"}
    try:
        with open(os.path.join(source, ".gitignore")) as f:
            for line in f:
                line = line.strip()
                if line.endswith("/") and "*" not in line:
                    names.add(line.strip("/"))
    except OSError:
        pass
    return names


def table_folders(readme):
    """The code spans of the first column of the table under '## Layout'."""
    m = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
    if not m:
        return None
    names = set()
    for row in m.group(1).splitlines():
        cells = row.split("|")
        if len(cells) > 2:
            names.update(span.strip("/") for span in re.findall(r"`([^`]+)`", cells[1]))
    return names


def main():
    source = sys.argv[1]
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        listed = table_folders(f.read())
    if listed is None:
        print("FAIL README.md: no '## Layout' section")
        return 1
    ignored = ignored_folders(source)
    folders = []
    for name in sorted(os.listdir(source)):
        if name in ignored or not os.path.isdir(os.path.join(source, name)):
            continue
        if name not in SPLIT:
            folders.append(name)
            continue
        folders += [f"{name}/{sub}" for sub in sorted(os.listdir(os.path.join(source, name)))
                    if os.path.isdir(os.path.join(source, name, sub))]
    missing = [f for f in folders if f not in listed]
    for folder in missing:
        print(f"FAIL README.md: the layout table has no row for `{folder}/`")
    print(f"{len(folders) - len(missing)} passed, {len(missing)} failed")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
