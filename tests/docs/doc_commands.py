#!/usr/bin/env python3
"""Runs the shell commands of the project's documents as a reader would.

Every fenced code block of the documents has a language. In a ```sh block
each command is either run or skipped, and says which:

    ```sh run                      every command of the block runs ...
    cmd ...   # doc-test: skip (why)   ... except one marked skip, with why
    cmd ...   # doc-test: release build only (why)   ... or one that holds
    ```                                only for the release build

A ```sh block without "run" must mark each of its commands skip. A command
without a marker (in a block without "run"), a skip without a reason, or a
block without a language fails, so no command comes in untested unnoticed.

The commands of each block run one after another, as written, with bash in
a fresh copy of the source tree (so that what they write stays there), in
which build/release is the build folder under test; two blocks run at a
time. A command that fails or does not end within the deadline is named
with its file and line.

Usage: doc_commands.py --source DIR --build DIR [--sanitizers] [DOC...]
(--sanitizers: the build is a sanitizer build, whose commands marked
"release build only" are skipped, and whose runs are shortened: a command's
"--frames N" over 60 runs as "--frames 60" and "--ms N" over 1000 as
"--ms 1000"; what a run checks there is its memory, not its length.)
(DOC: paths under DIR; by default README.md, emu/README.md, docs/*.md and
art/README.md.)
"""
import concurrent.futures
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
SKIP = re.compile(r"^(skip|release build only) \((.+)\)\s*$")
# Only a hang reaches this: each command runs for seconds.
DEADLINE_S = 300
# What is not copied into the folder a block runs in.
NOT_COPIED = {".git", "build", "node_modules", "out"}


class Command:
    def __init__(self, doc, line, text, skip_reason, release_only):
        self.doc, self.line, self.text = doc, line, text
        self.skip_reason, self.release_only = skip_reason, release_only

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
        skip_reason = release_only = None
        if marker:
            skip = SKIP.match(marker.group(1).strip())
            if not skip or not skip.group(2).strip():
                problems.append(f"{doc}:{line}: a doc-test marker is 'doc-test: skip (REASON)' or 'doc-test: "
                                f"release build only (REASON)', not 'doc-test: {marker.group(1).strip()}': {stripped}")
                continue
            if skip.group(1) == "skip":
                skip_reason = skip.group(2).strip()
            elif not runnable:
                problems.append(f"{doc}:{line}: 'release build only' is for a command of a ```sh run block: {stripped}")
                continue
            else:
                release_only = skip.group(2).strip()
        elif not runnable:
            problems.append(f"{doc}:{line}: a command that is neither run (```sh run) nor marked "
                            f"'# doc-test: skip (REASON)': {stripped}")
            continue
        commands.append(Command(doc, line, text, skip_reason, release_only))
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


SANITIZER_LIMITS = {"--frames": 60, "--ms": 1000}


def shortened(text):
    """The command with its run-length options capped for a sanitizer build."""
    def cap(match):
        limit = SANITIZER_LIMITS[match[1]]
        return f"{match[1]} {min(int(match[2]), limit)}"
    return re.sub(r"(--frames|--ms) (\d+)\b", cap, text)


def run_block(block, source, build, sanitizers, scratch, env):
    """(lines to print, commands run, skipped, failed) for one block."""
    lines = []
    ran = skipped = failed = 0
    folder = None
    for command in block:
        reason = command.skip_reason
        if reason is None and sanitizers and command.release_only is not None:
            reason = "release build only: " + command.release_only
        if reason is not None:
            skipped += 1
            lines.append(f"skip {command.where()}: {reason}: {command.text.strip()}")
            continue
        folder = folder or make_folder(source, build, scratch)
        if sanitizers:
            command = Command(command.doc, command.line, shortened(command.text), None, None)
        status, out, seconds = run(command, folder, env)
        ran += 1
        if status == 0:
            lines.append(f"ok   {command.where()} ({seconds:.1f} s): {command.text.strip()}")
            continue
        failed += 1
        why = f"did not end within {DEADLINE_S} s" if status is None else f"exited with status {status}"
        tail = "\n".join("     | " + line for line in out.rstrip().splitlines()[-15:])
        lines.append(f"FAIL {command.where()}: {why}: {command.text.strip()}\n{tail}")
    return lines, ran, skipped, failed


def main(argv):
    args = {"--source": None, "--build": None}
    sanitizers = False
    docs = []
    i = 0
    while i < len(argv):
        if argv[i] in args and i + 1 < len(argv):
            args[argv[i]] = argv[i + 1]
            i += 2
        elif argv[i] == "--sanitizers":
            sanitizers = True
            i += 1
        elif argv[i].startswith("-"):
            print(f"doc_commands: unknown option '{argv[i]}' (see the top of {__file__})", file=sys.stderr)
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
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            results = [pool.submit(run_block, block, source, build, sanitizers, scratch, env) for block in blocks]
            for result in results:
                lines, block_ran, block_skipped, block_failed = result.result()
                if lines:
                    print("\n".join(lines), flush=True)
                ran, skipped, failed = ran + block_ran, skipped + block_skipped, failed + block_failed
    print(f"doc commands: {ran} run, {skipped} skipped, {failed + len(problems)} problems "
          f"({time.monotonic() - started:.1f} s)")
    return 1 if failed or problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
