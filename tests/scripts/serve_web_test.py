#!/usr/bin/env python3
"""scripts/serve-web against a folder laid out like a build folder: a real
server on a free port, asked for the page's files, for the build's other
files and folders, and for odd paths. Usage: serve_web_test.py SCRIPT"""
import os
import re
import selectors
import socket
import subprocess
import sys
import tempfile
import time

DEADLINE = 60.0
script = os.path.abspath(sys.argv[1])
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def request(port, target, method="GET"):
    """(status, headers, body) of one HTTP/1.0 request sent as raw bytes."""
    with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE) as s:
        s.sendall(f"{method} {target} HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n".encode("latin-1"))
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {k.lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
    return status, headers, body


def listening_port(child):
    """The port in the line the server prints once it listens."""
    selector = selectors.DefaultSelector()
    selector.register(child.stdout, selectors.EVENT_READ)
    end = time.monotonic() + DEADLINE
    text = b""
    while time.monotonic() < end:
        if not selector.select(end - time.monotonic()):
            break
        chunk = os.read(child.stdout.fileno(), 4096)
        if not chunk:
            break
        text += chunk
        match = re.search(rb"http://127\.0\.0\.1:([1-9][0-9]*)/", text)
        if match:
            return int(match.group(1))
    raise SystemExit(f"FAIL the server did not say where it listens: {text!r}")


with tempfile.TemporaryDirectory() as scratch:
    build = os.path.join(scratch, "build", "web")
    os.makedirs(os.path.join(build, "CMakeFiles", "crossfade.dir"))
    page = {
        "index.html": b"<!doctype html><title>page</title>",
        "page.js": b"export const page = 1;",
        "page.css": b"body { margin: 0; }",
        "crossfade.js": b"var createCrossfadeModule;",
        "crossfade.wasm": b"\0asm\1\0\0\0",
    }
    others = {
        "CMakeCache.txt": f"CMAKE_HOME_DIRECTORY:INTERNAL={scratch}\n".encode(),
        "compile_commands.json": f'[{{"directory": "{scratch}"}}]'.encode(),
        ".ninja_log": b"# ninja log v5\n",
        "CMakeFiles/crossfade.dir/flags.make": b"CXX_FLAGS = -O2\n",
    }
    for name, body in {**page, **others}.items():
        with open(os.path.join(build, name), "wb") as f:
            f.write(body)
    with open(os.path.join(build, "page-files.txt"), "w") as f:
        f.write("\n".join(page) + "\n")
    with open(os.path.join(scratch, "build", "outside.txt"), "w") as f:
        f.write("outside the page's folder\n")

    # Arguments, and folders without a page: refused before anything listens.
    bad_list = os.path.join(scratch, "bad-list")
    os.makedirs(bad_list)
    with open(os.path.join(bad_list, "page-files.txt"), "w") as f:
        f.write("index.html\n../outside.txt\ncrossfade.wasm\n")
    arguments = [
        (["--help"], 0, "Usage: scripts/serve-web"),
        (["--port", "abc"], 2, "--port: expected a number, got 'abc'"),
        (["--port", "70000"], 2, "--port: expected a port from 0 (any free one) to 65535, got '70000'"),
        (["--port"], 2, "--port needs a number"),
        (["--dir"], 2, "--dir needs a folder"),
        (["--bogus"], 2, "unknown argument '--bogus'"),
        (["--dir", os.path.join(scratch, "none")], 1, "none has no built page"),
        (["--dir", scratch], 1, "has no built page"),
        (["--dir", bad_list], 2, "'../outside.txt' is not a plain file name"),
    ]
    for args, want, says in arguments:
        r = subprocess.run([script, "--port", "0", *args], capture_output=True, text=True, timeout=DEADLINE)
        out = r.stdout + r.stderr
        check(r.returncode == want and says in out, f"{' '.join(args)}: status {r.returncode} (want {want}): {out.strip() if r.returncode != want else out.splitlines()[0]}")

    child = subprocess.Popen([script, "--port", "0", "--dir", build], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        port = listening_port(child)
        # target | status | the page file it answers with (for 200) | method
        cases = [
            ("/", 200, "index.html", "GET"),
            ("/index.html", 200, "index.html", "GET"),
            ("/page.js?v=2#top", 200, "page.js", "GET"),
            ("/page.css", 200, "page.css", "GET"),
            ("/crossfade.js", 200, "crossfade.js", "GET"),
            ("/crossfade.wasm", 200, "crossfade.wasm", "GET"),
            ("/crossfade.wasm", 200, "crossfade.wasm", "HEAD"),
            ("/CMakeCache.txt", 404, None, "GET"),
            ("/compile_commands.json", 404, None, "GET"),
            ("/.ninja_log", 404, None, "GET"),
            ("/page-files.txt", 404, None, "GET"),
            ("/CMakeFiles/", 404, None, "GET"),
            ("/CMakeFiles", 404, None, "GET"),
            ("/CMakeFiles/crossfade.dir/flags.make", 404, None, "GET"),
            ("/index.html/", 404, None, "GET"),
            ("/%69ndex.html", 200, "index.html", "GET"),
            ("/%", 404, None, "GET"),
            ("/" + "a" * 5000, 400, None, "GET"),
            ("/" + "a" * 70000, 414, None, "GET"),
            ("/%00", 400, None, "GET"),
            ("/index.html%00.png", 400, None, "GET"),
            ("/../outside.txt", 400, None, "GET"),
            ("/%2e%2e/outside.txt", 400, None, "GET"),
            ("/CMakeFiles/%2E%2E/CMakeCache.txt", 400, None, "GET"),
            ("/..%2foutside.txt", 400, None, "GET"),
            ("/%2Findex.html", 400, None, "GET"),
            ("/..%5coutside.txt", 400, None, "GET"),
            ("/%ff%fe", 400, None, "GET"),
            ("/%0aindex.html", 400, None, "GET"),
            ("*", 400, None, "GET"),
            ("http://127.0.0.1/CMakeCache.txt", 400, None, "GET"),
            ("/", 501, None, "POST"),
        ]
        types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm"}
        for target, want, name, method in cases:
            shown = f"{method} {target[:60]}{'...' if len(target) > 60 else ''}"
            try:
                status, headers, body = request(port, target, method)
            except (OSError, ValueError, IndexError) as e:
                check(False, f"{shown}: no answer ({e})")
                continue
            if want != 200:
                check(status == want and scratch.encode() not in body, f"{shown}: {status} (want {want})")
                continue
            expected = b"" if method == "HEAD" else page[name]
            kind = types[os.path.splitext(name)[1]]
            check(status == 200 and body == expected and headers.get("content-type", "").startswith(kind)
                  and headers.get("content-length") == str(len(page[name])),
                  f"{shown}: {status} {headers.get('content-type')}, {len(body)} bytes (want 200 {kind}, {name})")
        check(child.poll() is None, "the server still runs after the odd requests")
    finally:
        child.terminate()
        try:
            _, errors = child.communicate(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            child.kill()
            _, errors = child.communicate()
    clean = b"Traceback" not in errors
    check(clean, "no traceback in the server's errors" + ("" if clean else ":\n" + errors.decode(errors="replace")[-3000:]))

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
