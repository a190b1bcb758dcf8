#!/usr/bin/env python3
"""Runs the shell commands of the project's documents as a reader would.

Every fenced code block of the documents has a language. In a ```sh block
each command is either run or skipped, and says which:

    ```sh run                      every command of the block runs ...
    cmd ...   # doc-test: skip (why)   ... except one marked skip, with why
    ```

A ```sh block without "run" must mark each of its commands skip. A command
without a marker (in a block without "run"), a skip without a reason, or a
block without a language fails, so no command comes in untested unnoticed.

The commands of each block run one after another, as written, with bash in
a fresh copy of the source tree (so that what they write stays there), in
which build/release is the build folder under test. A command that fails or
does not end within the deadline is named with its file and line.

Usage: doc_commands.py --source DIR --build DIR [DOC...]
(DOC: paths under DIR; by default README.md, emu/README.md, docs/*.md and
art/README.md.)
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SHELL_LANGUAGES = ("sh", "bash", "shell")
MARKER = re.compile(r"doc-test:\s*(.*)$")
SKIP = re.compile(r"^skip \((.+)\)\s*$")
# Only a hang reaches this: each command runs for seconds.
DEADLINE_S = 300
# What is not copied into the folder a block runs in.
NOT_COPIED = {".git", "build", "node_modules", "out"}


class Command:
    def __init__(self, doc, line, text, skip_reason):
        self.doc, self.line, self.text, self.skip_reason = doc, line, text, skip_reason

    def where(self):
        return f"{self.doc}:{self.line}"


def default_docs(source):
    docs = ["README.md", "emu/README.md"]
    docs += sorted(os.path.relpath(p, source) for p in glob.glob(os.path.join(source, "docs", "*.md")))
    docs.append("art/README.md")
    return docs


def fence_of(line):
    """(indent, fence, info) for a fence line, else None."""
    m = re.match(r"^( *)(`{3,}|~{3,})(.*)$", line)
    if not m:
        return None
    return len(m.group(1)), m.group(2), m.group(3).strip()


def parse(doc, text, problems):
    """The blocks of a document: lists of Commands, one list per ```sh block."""
    blocks = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        opened = fence_of(lines[i])
        if not opened:
            i += 1
            continue
        indent, fence, info = opened
        start = i + 1
        body = []
        i += 1
        while i < len(lines):
            closing = fence_of(lines[i])
            if closing and closing[1][0] == fence[0] and len(closing[1]) >= len(fence) and not closing[2]:
                break
            body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
            i += 1
        else:
            problems.append(f"{doc}:{start}: a code block that is never closed")
        i += 1
        words = info.split()
        if not words:
            problems.append(f"{doc}:{start}: a code block without a language (```sh for commands, ```text for output)")
            continue
        if words[0] not in SHELL_LANGUAGES:
            continue
        if words[1:] not in ([], ["run"]):
            problems.append(f"{doc}:{start}: unknown words after ```{words[0]}: '{' '.join(words[1:])}' (only 'run')")
            continue
        runnable = words[1:] == ["run"]
        blocks.append(commands_of(doc, start, body, runnable, problems))
    return blocks


def commands_of(doc, start, body, runnable, problems):
    commands = []
    j = 0
    while j < len(body):
        first = j
        parts = [body[j]]
        while parts[-1].rstrip().endswith("\\") and j + 1 < len(body):
            j += 1
            parts.append(body[j])
        j += 1
        text = "\n".join(parts)
        stripped = text.strip()
        if not stripped or stripped.startswith("#"):
            continue
        line = start + first + 1
        marker = MARKER.search(parts[-1])
        skip_reason = None
        if marker:
            skip = SKIP.match(marker.group(1).strip())
            if not skip or not skip.group(1).strip():
                problems.append(f"{doc}:{line}: a doc-test marker is 'doc-test: skip (REASON)', not "
                                f"'doc-test: {marker.group(1).strip()}': {stripped}")
                continue
            skip_reason = skip.group(1).strip()
        elif not runnable:
            problems.append(f"{doc}:{line}: a command that is neither run (```sh run) nor marked "
                            f"'# doc-test: skip (REASON)': {stripped}")
            continue
        commands.append(Command(doc, line, text, skip_reason))
    return commands


def make_folder(source, build, scratch):
    folder = tempfile.mkdtemp(prefix="block-", dir=scratch)
    for name in sorted(os.listdir(source)):
        if name in NOT_COPIED:
            continue
        path = os.path.join(source, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.copytree(path, os.path.join(folder, name), symlinks=True)
        else:
            shutil.copy2(path, os.path.join(folder, name), follow_symlinks=False)
    os.makedirs(os.path.join(folder, "build"))
    os.symlink(build, os.path.join(folder, "build", "release"))
    return folder


def run(command, folder, env):
    started = time.monotonic()
    try:
        done = subprocess.run(["bash", "-o", "pipefail", "-c", command.text], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=DEADLINE_S)
        status, out = done.returncode, done.stdout
    except subprocess.TimeoutExpired as e:
        status, out = None, e.stdout or b""
    return status, out.decode("utf-8", errors="replace"), time.monotonic() - started


def main(argv):
    args = {"--source": None, "--build": None}
    docs = []
    i = 0
    while i < len(argv):
        if argv[i] in args and i + 1 < len(argv):
            args[argv[i]] = argv[i + 1]
            i += 2
        elif argv[i].startswith("-"):
            print(f"doc_commands: unknown option '{argv[i]}'\n{__doc__.strip().splitlines()[-3]}", file=sys.stderr)
            return 2
        else:
            docs.append(argv[i])
            i += 1
    if not args["--source"] or not args["--build"]:
        print("doc_commands: --source DIR and --build DIR are needed", file=sys.stderr)
        return 2
    source, build = os.path.abspath(args["--source"]), os.path.abspath(args["--build"])
    if not os.path.isdir(build):
        print(f"doc_commands: {build}: no such build folder", file=sys.stderr)
        return 2
    docs = docs or default_docs(source)

    problems = []
    blocks = []
    for doc in docs:
        try:
            with open(os.path.join(source, doc), encoding="utf-8") as f:
                blocks += parse(doc, f.read(), problems)
        except OSError as e:
            problems.append(f"{doc}: cannot read it: {e.strerror}")
    for problem in problems:
        print(f"FAIL {problem}")

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    ran = skipped = failed = 0
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="doc-commands-") as scratch:
        for block in blocks:
            folder = None
            for command in block:
                if command.skip_reason is not None:
                    skipped += 1
                    print(f"skip {command.where()}: {command.skip_reason}: {command.text.strip()}")
                    continue
                folder = folder or make_folder(source, build, scratch)
                status, out, seconds = run(command, folder, env)
                ran += 1
                if status == 0:
                    print(f"ok   {command.where()} ({seconds:.1f} s): {command.text.strip()}")
                    continue
                failed += 1
                why = f"did not end within {DEADLINE_S} s" if status is None else f"exited with status {status}"
                tail = "\n".join("     | " + line for line in out.rstrip().splitlines()[-15:])
                print(f"FAIL {command.where()}: {why}: {command.text.strip()}\n{tail}")
    print(f"doc commands: {ran} run, {skipped} skipped, {failed + len(problems)} problems "
          f"({time.monotonic() - started:.1f} s)")
    return 1 if failed or problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
