#!/usr/bin/env python3
"""The document command runner on small documents: what it runs, where, and
how it names each problem (file, line and command).

Usage: doc_commands_test.py DOC_COMMANDS_PY
"""
import os
import subprocess
import sys
import tempfile

FENCE = "```"

# name | document | exit status wanted | lines the output must hold | and must
# not | (options of the runner)
CASES = [
    ("runs each command of a run block in one folder, in order",
     f"""# Doc

{FENCE}sh run
echo made >made.txt   # a comment after the command
test "$(cat made.txt)" = made
printf '%s' one \\
    two >joined.txt && test "$(cat joined.txt)" = onetwo
false   # doc-test: skip (never runs)
{FENCE}
""", 0, ["doc.md:4 ", "doc.md:5 ", "doc.md:6 ", "skip doc.md:8: never runs", "3 run, 1 skipped, 0 problems"], ["FAIL"]),

    ("build/release is the build folder under test, and no window opens",
     f"""{FENCE}sh run
build/release/tool
test -z "${{DISPLAY:-}}${{WAYLAND_DISPLAY:-}}"
{FENCE}
""", 0, ["ok   doc.md:2 ", "ok   doc.md:3 ", "2 run, 0 skipped"], ["FAIL"]),

    ("what a command writes stays in its copy of the tree",
     f"""{FENCE}sh run
echo changed >data/file.txt
{FENCE}

{FENCE}sh run
test "$(cat data/file.txt)" = original
{FENCE}
""", 0, ["2 run, 0 skipped, 0 problems"], ["FAIL"]),

    ("a failing command is named with its file and line, and its output shown",
     f"""Text.

{FENCE}sh run
true
echo the reason >&2; exit 3
{FENCE}
""", 1, ["FAIL doc.md:5: exited with status 3: echo the reason >&2; exit 3", "| the reason", "1 problems"], []),

    ("a command in a plain sh block without a skip marker fails",
     f"""{FENCE}sh
ls   # doc-test: skip (not this one)
echo unmarked
{FENCE}
""", 1, ["FAIL doc.md:3: a command that is neither run", "echo unmarked"], ["ok   "]),

    ("a skip marker needs a reason",
     f"""{FENCE}sh run
echo x   # doc-test: skip
echo y   # doc-test: skip ()
echo z   # doc-test: later
{FENCE}
""", 1, ["FAIL doc.md:2: a doc-test marker", "FAIL doc.md:3: a doc-test marker", "FAIL doc.md:4: a doc-test marker"], []),

    ("a code block needs a language, and sh takes only 'run'",
     f"""{FENCE}
make all
{FENCE}

{FENCE}sh runs
echo x
{FENCE}

{FENCE}text
not a command
{FENCE}
""", 1, ["FAIL doc.md:1: a code block without a language", "FAIL doc.md:5: unknown words after ```sh: 'runs'",
         "0 run, 0 skipped, 2 problems"], []),

    ("an indented block in a list is read with its indentation",
     f"""- An item:

  {FENCE}sh run
  test -f data/file.txt
  {FENCE}
""", 0, ["ok   doc.md:4 ", "1 run"], ["FAIL"]),

    ("a block never closed is a problem",
     f"""{FENCE}sh run
echo x
""", 1, ["FAIL doc.md:1: a code block that is never closed"], []),

    ("a release-only command runs on the release build ...",
     f"""{FENCE}sh run
echo release; false   # doc-test: release build only (a figure of that build)
{FENCE}
""", 1, ["FAIL doc.md:2: exited with status 1", "| release"], []),

    ("... and is skipped, with its reason, on a sanitizer build",
     f"""{FENCE}sh run
echo release; false   # doc-test: release build only (a figure of that build)
{FENCE}
""", 0, ["skip doc.md:2: release build only: a figure of that build", "0 run, 1 skipped"], ["FAIL"], ["--sanitizers"]),

    ("a sanitizer build runs long runs shortened, a release build as written",
     f"""{FENCE}sh run
echo --frames 300 --ms 2000 --frames 7 --framesx 9; test "$0" = bash
{FENCE}
""", 0, ["--frames 60 --ms 1000 --frames 7 --framesx 9", "1 run"], ["--frames 300"], ["--sanitizers"]),

    ("release-only is for a run block",
     f"""{FENCE}sh
echo x   # doc-test: release build only (a figure)
{FENCE}
""", 1, ["FAIL doc.md:2: 'release build only' is for a command of a ```sh run block"], []),
]


def main():
    runner = os.path.abspath(sys.argv[1])
    failures = 0
    for name, doc, want_status, want, not_want, *options in CASES:
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "source")
            os.makedirs(os.path.join(source, "data"))
            with open(os.path.join(source, "data", "file.txt"), "w") as f:
                f.write("original\n")
            with open(os.path.join(source, "doc.md"), "w") as f:
                f.write(doc)
            build = os.path.join(scratch, "build-under-test")
            os.makedirs(build)
            with open(os.path.join(build, "tool"), "w") as f:
                f.write("#!/bin/sh\nexit 0\n")
            os.chmod(os.path.join(build, "tool"), 0o755)
            env = dict(os.environ, DISPLAY=":99", WAYLAND_DISPLAY="wayland-9")
            done = subprocess.run([sys.executable, runner, "--source", source, "--build", build, *(options[0] if options else []), "doc.md"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=120)
            out = done.stdout.decode()
            with open(os.path.join(source, "data", "file.txt")) as f:
                source_kept = f.read() == "original\n"
        problems = []
        if done.returncode != want_status:
            problems.append(f"status {done.returncode}, want {want_status}")
        problems += [f"no '{w}'" for w in want if w not in out]
        problems += [f"unwanted '{w}'" for w in not_want if w in out]
        if not source_kept:
            problems.append("a command wrote into the source tree")
        if problems:
            failures += 1
            print(f"FAIL {name}: {'; '.join(problems)}\n{out}")
        else:
            print(f"ok   {name}")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
