#!/usr/bin/env python3
"""crossfade-emu --profile-out as a user runs it: the SVG files parse, the
flame graph's frame widths are proportional to the folded stacks' cycles, the
pass plot has a point per pass and marks the passes where buttons were
pressed, and a directory that would overwrite an input is refused."""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def run(emulator, *args):
    return subprocess.run([emulator, "--headless", *args], capture_output=True, text=True, timeout=120)


def check(condition, message):
    if not condition:
        print("FAIL:", message)
        sys.exit(1)


def folded_totals(path):
    """Cycles by stack prefix (every frame with what is below it), and the total."""
    prefixes, total = {}, 0
    with open(path) as f:
        for line in f:
            stack, cycles = line.rstrip("\n").rsplit(" ", 1)
            frames = stack.split(";")
            total += int(cycles)
            for depth in range(1, len(frames) + 1):
                key = ";".join(frames[:depth])
                prefixes[key] = prefixes.get(key, 0) + int(cycles)
    return prefixes, total


def check_flame(path, prefixes, total):
    root = ET.parse(path).getroot()
    frames = root.findall(f"{SVG}g[@class='f']")
    check(len(frames) > 10, f"{path}: {len(frames)} frames")
    rects = [(g, g.find(f"{SVG}rect")) for g in frames]
    all_g, all_rect = rects[0]
    check(all_g.get("data-d") == "0" and int(all_g.get("data-c")) == total, "the bottom frame is all the cycles")
    full = float(all_rect.get("width"))
    # Rebuild each frame's stack from the nesting by depth and x (frames are written depth first).
    path_at = {}
    checked = 0
    for g, rect in rects[1:]:
        depth = int(g.get("data-d"))
        name = g.find(f"{SVG}title").text.rsplit(" (", 1)[0]
        path_at[depth] = name
        stack = ";".join(path_at[d] for d in range(1, depth + 1))
        cycles = int(g.get("data-c"))
        check(prefixes.get(stack) == cycles, f"frame {stack}: {cycles} cycles, the folded stacks say {prefixes.get(stack)}")
        width = float(rect.get("width"))
        expected = full * cycles / total
        check(abs(width - expected) <= 1e-3 + 1e-6 * full, f"frame {stack}: width {width}, expected {expected}")
        title = g.find(f"{SVG}title").text
        check(f"{cycles:,} cycles" in title and "%" in title, f"tooltip of {stack}: {title}")
        checked += 1
    check(checked == len(frames) - 1, "every frame checked")


def check_passes(path, passes, events):
    root = ET.parse(path).getroot()
    points = root.findall(f"{SVG}circle")
    check(len(points) == passes, f"{path}: {len(points)} points for {passes} passes")
    marked = {}
    for g in root.findall(f"{SVG}g[@class='event']"):
        text = g.find(f"{SVG}title").text  # "pass N: what"
        number, what = text[len("pass "):].split(": ", 1)
        marked[int(number)] = what
    check(marked == events, f"{path}: events {marked}, expected {events}")
    labels = "".join(t.text or "" for t in root.iter(f"{SVG}text"))
    check("ms at 48 MHz" in labels, "the second axis is named")


def main():
    emulator, firmware = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "made", "profile")
        r = run(emulator, "--frames", "8", "--press", "Reset@3,A@4,Flash@6", "--profile-out", out, firmware)
        check(r.returncode == 0, f"exit {r.returncode}: {r.stderr}")
        prefixes, total = folded_totals(os.path.join(out, "stacks.folded"))
        check(total > 0, "cycles in the folded stacks")
        check_flame(os.path.join(out, "flame.svg"), prefixes, total)
        # Pass 6's Flash restarts the console: a system reset in the same pass.
        check_passes(os.path.join(out, "passes.svg"), 8,
                     {3: "Reset (pause menu)", 4: "A", 6: "Flash (restart), system reset"})
        listing = open(os.path.join(out, "listing.txt")).read()
        check("crossfadeRowPixels" in listing, "the listing names the row loop")

        # An input inside the directory, under one of the names written: refused, nothing touched.
        victim_dir = os.path.join(tmp, "victim")
        os.mkdir(victim_dir)
        victim = os.path.join(victim_dir, "flame.svg")
        with open(firmware, "rb") as f, open(victim, "wb") as g:
            g.write(f.read())
        before = open(victim, "rb").read()
        r = run(emulator, "--frames", "1", "--profile-out", victim_dir, victim)
        check(r.returncode == 2 and "--profile-out" in r.stderr, f"an input as output: exit {r.returncode}: {r.stderr}")
        check(open(victim, "rb").read() == before, "the input is untouched")
        # A file where the directory should be.
        r = run(emulator, "--frames", "1", "--profile-out", victim, firmware)
        check(r.returncode == 2 and "not a directory" in r.stderr, f"a file as the directory: exit {r.returncode}: {r.stderr}")
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
