#!/usr/bin/env python3
"""Clients for the hostile-load run of `ruv serve` (bench/serve/hostile.sh).

usage: hostile_clients.py GROUP PORT ROOT SECRET SECONDS

GROUP is one of: good, slow, slowread, idle, malformed, oversized, traversal,
pipeline. ROOT is the served directory (its files are what correct answers
hold); SECRET is a file outside it whose bytes must never come back.
Every group stops by itself after SECONDS and after a fixed number of rounds,
whichever comes first, and prints one JSON line with what it saw:
  "statuses"   answers by status ("reset", "timeout", "eof" for no answer),
  "unexpected" answers outside what the group allows, with a reason each,
and group-specific figures. The exit code is 0 even when answers were
unexpected; the driver decides what fails the run.
"""
import asyncio
import collections
import json
import os
import random
import resource
import socket
import sys
import time

HOST = "127.0.0.1"
# A request whose answer takes longer than this counts as an error.
ANSWER_TIMEOUT = 15.0
# Bounds on rounds, on top of the time limit.
MAX_ROUNDS = 100_000


class Outcome:
    """Tally of one group's answers."""

    def __init__(self):
        self.statuses = collections.Counter()
        self.unexpected = []  # first few reasons, so the output stays short
        self.unexpected_count = 0
        self.extra = {}

    def saw(self, status):
        self.statuses[str(status)] += 1

    def wrong(self, reason):
        self.unexpected_count += 1
        if len(self.unexpected) < 20:
            self.unexpected.append(reason)

    def dump(self, group):
        out = {
            "group": group,
            "statuses": dict(sorted(self.statuses.items())),
            "unexpected_count": self.unexpected_count,
            "unexpected": self.unexpected,
        }
        out.update(self.extra)
        print(json.dumps(out), flush=True)


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body


async def read_response(reader, head_request=False):
    """One HTTP/1.1 response framed by Content-Length (all this server sends)."""
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ", 2)
    if len(parts) < 2 or not parts[0].startswith("HTTP/1."):
        raise ValueError(f"bad status line {lines[0]!r}")
    status = int(parts[1])
    headers = {}
    for line in lines[1:]:
        if line:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
    body = b""
    if not head_request and status not in (204, 304) and status >= 200:
        length = int(headers.get("content-length", "0"))
        body = await reader.readexactly(length)
    return Response(status, headers, body)


async def closed_by_server(reader, wait=5.0):
    """Whether the server ends the connection (EOF or reset) within wait seconds."""
    try:
        extra = await asyncio.wait_for(reader.read(1), wait)
    except asyncio.TimeoutError:  # an OSError too since Python 3.11: first
        return False
    except (ConnectionError, OSError):
        return True
    return extra == b""


def close(writer):
    try:
        writer.close()
    except Exception:
        pass


def failure_name(exc):
    if isinstance(exc, asyncio.TimeoutError):
        return "timeout"
    if isinstance(exc, asyncio.IncompleteReadError):
        return "eof"
    if isinstance(exc, ConnectionResetError):
        return "reset"
    if isinstance(exc, (ConnectionError, OSError)):
        return "socket-error"
    return type(exc).__name__


def request(path, method="GET", extra=""):
    return f"{method} {path} HTTP/1.1\r\nHost: hostile\r\n{extra}\r\n".encode("latin-1")


class Site:
    """The served files, read once, and the outside file's bytes."""

    def __init__(self, root, secret):
        self.root = root
        with open(secret, "rb") as f:
            self.secret = f.read().strip()

    def file(self, rel):
        with open(os.path.join(self.root, rel), "rb") as f:
            return f.read()


# --- the well-behaved client --------------------------------------------------


async def good(port, site, deadline):
    """GETs in a loop on fresh and on keep-alive connections, each answer checked in full."""
    out = Outcome()
    targets = [("/", site.file("index.html")), ("/viewer.js", site.file("viewer.js")),
               ("/data.big.jsonp", site.file("data.big.jsonp"))]
    latencies = collections.defaultdict(list)

    async def one(reader, writer, path, want, kind):
        start = time.monotonic()
        writer.write(request(path))
        resp = await asyncio.wait_for(read_response(reader), ANSWER_TIMEOUT)
        elapsed = time.monotonic() - start
        out.saw(resp.status)
        if resp.status != 200:
            raise AssertionError(f"{kind} {path}: status {resp.status}")
        if resp.body != want:
            raise AssertionError(f"{kind} {path}: body of {len(resp.body)} bytes differs from the file's {len(want)}")
        latencies[path].append(elapsed)

    async def fresh():
        n = 0
        while time.monotonic() < deadline and n < MAX_ROUNDS:
            path, want = targets[n % len(targets)]
            n += 1
            writer = None
            try:
                start = time.monotonic()
                reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, port), ANSWER_TIMEOUT)
                await one(reader, writer, path, want, "fresh")
                # The connect belongs to a fresh request's latency.
                latencies[path][-1] = time.monotonic() - start
            except Exception as e:
                out.wrong(f"fresh {path}: {e!r}")
            finally:
                if writer:
                    close(writer)

    async def keep_alive():
        n = 0
        writer = None
        while time.monotonic() < deadline and n < MAX_ROUNDS:
            path, want = targets[n % len(targets)]
            n += 1
            try:
                if writer is None:
                    reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, port), ANSWER_TIMEOUT)
                await one(reader, writer, path, want, "keep-alive")
            except Exception as e:
                out.wrong(f"keep-alive {path}: {e!r}")
                close(writer)
                writer = None
        if writer:
            close(writer)

    await asyncio.gather(fresh(), keep_alive())
    every = sorted(x for v in latencies.values() for x in v)

    def pct(xs, p):
        xs = sorted(xs)
        return round(xs[min(len(xs) - 1, int(p * len(xs)))] * 1000, 2) if xs else None

    out.extra = {
        # A request either got a checked answer or counted as an error.
        "requests": len(every) + out.unexpected_count,
        "ok": len(every),
        "errors": out.unexpected_count,
        "p50_ms": pct(every, 0.50),
        "p99_ms": pct(every, 0.99),
        "max_ms": round(every[-1] * 1000, 2) if every else None,
        "by_path": {p: {"n": len(v), "p50_ms": pct(v, 0.5), "p99_ms": pct(v, 0.99)} for p, v in latencies.items()},
    }
    return out


# --- slow clients -------------------------------------------------------------


async def slow(port, site, deadline, count=100):
    """Requests trickled a byte every 100-500 ms. Half finish their requests
    and check the answer; half trickle one endless header field and must still
    be connected at the end (the server sets no time limit on reading)."""
    out = Outcome()
    want = site.file("viewer.js")
    held = 0
    dropped = 0

    async def finisher(i):
        rng = random.Random(i)
        writer = None
        rounds = 0
        try:
            reader, writer = await asyncio.open_connection(HOST, port)
            while time.monotonic() < deadline and rounds < MAX_ROUNDS:
                rounds += 1
                for b in request("/viewer.js"):
                    if time.monotonic() >= deadline:
                        return
                    writer.write(bytes([b]))
                    await writer.drain()
                    await asyncio.sleep(rng.uniform(0.1, 0.5))
                resp = await asyncio.wait_for(read_response(reader), ANSWER_TIMEOUT)
                out.saw(resp.status)
                if resp.status != 200 or resp.body != want:
                    out.wrong(f"slow request: status {resp.status}, {len(resp.body)} bytes")
        except Exception as e:
            out.saw(failure_name(e))
            out.wrong(f"slow request: {e!r}")
        finally:
            if writer:
                close(writer)

    async def endless(i):
        nonlocal held, dropped
        rng = random.Random(1000 + i)
        writer = None
        try:
            reader, writer = await asyncio.open_connection(HOST, port)
            prefix = b"GET / HTTP/1.1\r\nHost: hostile\r\nX-Trickle: "
            sent = 0
            while time.monotonic() < deadline and sent < MAX_ROUNDS:
                b = prefix[sent] if sent < len(prefix) else ord("a")
                sent += 1
                writer.write(bytes([b]))
                await writer.drain()
                await asyncio.sleep(rng.uniform(0.1, 0.5))
            if await closed_by_server(reader, wait=0.2):
                dropped += 1
                out.wrong("endless header: the server closed the connection")
            else:
                held += 1
        except Exception as e:
            dropped += 1
            out.wrong(f"endless header: {e!r}")
        finally:
            if writer:
                close(writer)

    half = count // 2
    await asyncio.gather(*[finisher(i) for i in range(half)], *[endless(i) for i in range(count - half)])
    out.extra = {"clients": count, "endless_held_to_end": held, "endless_dropped": dropped}
    return out


async def slowread(port, site, deadline, count=10):
    """Clients that ask for the 1 MB file and read it 4 KiB every 50 ms; the
    whole body must arrive intact."""
    out = Outcome()
    want = site.file("data.big.jsonp")

    async def reader_task(i):
        writer = None
        rounds = 0
        try:
            # A small receive buffer keeps the server's writes waiting on us.
            sock = socket.socket()
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
            sock.setblocking(False)
            await asyncio.wait_for(asyncio.get_running_loop().sock_connect(sock, (HOST, port)), ANSWER_TIMEOUT)
            reader, writer = await asyncio.open_connection(sock=sock, limit=4096)
            while time.monotonic() < deadline and rounds < MAX_ROUNDS:
                rounds += 1
                writer.write(request("/data.big.jsonp"))
                head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), ANSWER_TIMEOUT)
                status = int(head.split(b" ", 2)[1])
                length = 0
                for line in head.split(b"\r\n"):
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":", 1)[1])
                body = bytearray()
                while len(body) < length:
                    chunk = await asyncio.wait_for(reader.read(min(4096, length - len(body))), ANSWER_TIMEOUT)
                    if not chunk:
                        raise asyncio.IncompleteReadError(bytes(body), length)
                    body += chunk
                    await asyncio.sleep(0.05)
                out.saw(status)
                if status != 200 or bytes(body) != want:
                    out.wrong(f"slow reader: status {status}, {len(body)} bytes")
        except Exception as e:
            out.saw(failure_name(e))
            out.wrong(f"slow reader: {e!r}")
        finally:
            if writer:
                close(writer)

    await asyncio.gather(*[reader_task(i) for i in range(count)])
    out.extra = {"clients": count}
    return out


# --- idle keep-alive connections ------------------------------------------------


async def idle(port, site, deadline, count=1000):
    """count connections, half silent and half after one answered request,
    held until the end; then each asks once more and must be answered."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, count + 256)), hard))
    out = Outcome()
    want = site.file("viewer.css")
    conns = []
    for i in range(count):
        try:
            conns.append(await asyncio.wait_for(asyncio.open_connection(HOST, port), ANSWER_TIMEOUT))
        except Exception as e:
            out.saw(failure_name(e))
            out.wrong(f"idle connect: {e!r}")

    async def first(reader, writer):
        writer.write(request("/viewer.css"))
        resp = await asyncio.wait_for(read_response(reader), ANSWER_TIMEOUT)
        out.saw(resp.status)
        if resp.status != 200 or resp.body != want:
            out.wrong(f"idle first request: status {resp.status}")

    try:
        await asyncio.gather(*[first(r, w) for r, w in conns[::2]])
    except Exception as e:
        out.wrong(f"idle first request: {e!r}")
    opened = len(conns)
    while time.monotonic() < deadline:
        await asyncio.sleep(min(0.5, max(0.0, deadline - time.monotonic())))

    answered_after_hold = 0

    async def last(reader, writer):
        nonlocal answered_after_hold
        try:
            writer.write(request("/viewer.css"))
            resp = await asyncio.wait_for(read_response(reader), ANSWER_TIMEOUT)
            out.saw(resp.status)
            if resp.status == 200 and resp.body == want:
                answered_after_hold += 1
            else:
                out.wrong(f"idle after hold: status {resp.status}")
        except Exception as e:
            out.saw(failure_name(e))
            out.wrong(f"idle after hold: {e!r}")
        finally:
            close(writer)

    await asyncio.gather(*[last(r, w) for r, w in conns])
    out.extra = {"opened": opened, "answered_after_hold": answered_after_hold}
    return out


# --- malformed and oversized requests -----------------------------------------


# (name, raw request, allowed statuses). Each goes on a fresh connection and
# must be answered with one of the statuses and then closed by the server.
MALFORMED = [
    ("garbage line", b"GARBAGE\r\n\r\n", {400}),
    ("binary", bytes(range(256)) + b"\r\n\r\n", {400}),
    ("method only", b"GET\r\n\r\n", {400}),
    ("no version", b"GET /\r\nHost: hostile\r\n\r\n", {400}),
    ("version 9.9", b"GET / HTTP/9.9\r\nHost: hostile\r\n\r\n", {400}),
    ("version 2.0", b"GET / HTTP/2.0\r\nHost: hostile\r\n\r\n", {400}),
    ("version 0.9", b"GET / HTTP/0.9\r\nHost: hostile\r\n\r\n", {400}),
    ("lower-case protocol", b"GET / http/1.1\r\nHost: hostile\r\n\r\n", {400}),
    ("version letters", b"GET / HTTP/x.y\r\nHost: hostile\r\n\r\n", {400}),
    ("method with a bracket", b"G(T / HTTP/1.1\r\nHost: hostile\r\n\r\n", {400}),
    ("two spaces", b"GET  / HTTP/1.1\r\nHost: hostile\r\n\r\n", {400}),
    ("space in target", b"GET /a b HTTP/1.1\r\nHost: hostile\r\n\r\n", {400}),
    ("no host in 1.1", b"GET / HTTP/1.1\r\n\r\n", {400}),
    ("field without colon", b"GET / HTTP/1.1\r\nHost hostile\r\n\r\n", {400}),
    ("space in field name", b"GET / HTTP/1.1\r\nHost: hostile\r\nBad Name: x\r\n\r\n", {400}),
    ("control byte in value", b"GET / HTTP/1.1\r\nHost: hostile\r\nX: a\x01b\r\n\r\n", {400}),
    ("bare CR", b"GET / HTTP/1.1\rHost: hostile\r\n\r\n", {400}),
    ("content-length letters", b"GET / HTTP/1.1\r\nHost: hostile\r\nContent-Length: abc\r\n\r\n", {400}),
    ("content-length twice",
     b"GET / HTTP/1.1\r\nHost: hostile\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxx", {400}),
    ("content-length negative", b"GET / HTTP/1.1\r\nHost: hostile\r\nContent-Length: -1\r\n\r\n", {400}),
    ("bad chunk size", b"POST / HTTP/1.1\r\nHost: hostile\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n", {400}),
    ("percent at end", b"GET /viewer.js% HTTP/1.1\r\nHost: hostile\r\n\r\n", {400}),
    ("percent one digit", b"GET /a%2 HTTP/1.1\r\nHost: hostile\r\n\r\n", {400}),
    ("percent not hex", b"GET /%zz HTTP/1.1\r\nHost: hostile\r\n\r\n", {400}),
    ("percent half hex", b"GET /%2g HTTP/1.1\r\nHost: hostile\r\n\r\n", {400}),
    ("NUL byte in target", b"GET /a\x00b HTTP/1.1\r\nHost: hostile\r\n\r\n", {400}),
    ("relative target", b"GET viewer.js HTTP/1.1\r\nHost: hostile\r\n\r\n", {400}),
    ("HEAD percent not hex", b"HEAD /%zz HTTP/1.1\r\nHost: hostile\r\n\r\n", {400}),
]


async def answer_then_close(port, raw, head_request=False):
    """Sends raw on a fresh connection; returns (status or failure name, closed after)."""
    writer = None
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, port), ANSWER_TIMEOUT)
        writer.write(raw)
        # Reading goes on while the bytes are written: the server may answer
        # before it has read them all.
        drain = asyncio.ensure_future(asyncio.wait_for(writer.drain(), ANSWER_TIMEOUT))
        try:
            resp = await asyncio.wait_for(read_response(reader, head_request), ANSWER_TIMEOUT)
        finally:
            try:
                await drain
            except Exception:
                pass
        if head_request and resp.body:
            return resp.status, False
        return resp.status, await closed_by_server(reader)
    except Exception as e:
        return failure_name(e), True
    finally:
        if writer:
            close(writer)


async def malformed(port, site, deadline):
    out = Outcome()
    per_case = collections.defaultdict(collections.Counter)
    rounds = 0
    while time.monotonic() < deadline and rounds < 2000:
        rounds += 1
        for name, raw, allowed in MALFORMED:
            status, closed = await answer_then_close(port, raw, head_request=raw.startswith(b"HEAD"))
            out.saw(status)
            per_case[name][str(status)] += 1
            if status not in allowed:
                out.wrong(f"{name}: got {status}, want {sorted(allowed)}")
            elif not closed:
                out.wrong(f"{name}: {status} but the connection stayed open")
        await asyncio.sleep(0.05)
    out.extra = {"rounds": rounds, "cases": len(MALFORMED),
                 "by_case": {k: dict(v) for k, v in per_case.items()}}
    return out


def oversized_cases():
    mib = 1 << 20
    filler = "a" * 60
    many = "".join(f"X-Filler-{i}: {filler}\r\n" for i in range(mib // 70 + 2000))
    return [
        # Header fields over 1 MiB in total, each of them small.
        ("many fields over 1 MiB", f"GET / HTTP/1.1\r\nHost: hostile\r\n{many}\r\n".encode()),
        # One field value over 1 MiB.
        ("one value over 1 MiB", b"GET / HTTP/1.1\r\nHost: hostile\r\nX-Big: " + b"b" * (mib + 4096) + b"\r\n\r\n"),
        # A request target over 1 MiB.
        ("target over 1 MiB", b"GET /" + b"c" * (mib + 4096) + b" HTTP/1.1\r\nHost: hostile\r\n\r\n"),
        # A header that never ends, cut off well past the limit.
        ("unterminated 1.5 MiB", b"GET / HTTP/1.1\r\nHost: hostile\r\nX-Big: " + b"d" * (mib + mib // 2)),
        # One value over the per-field limit, far below 1 MiB in total.
        ("one value of 100 KiB", b"GET / HTTP/1.1\r\nHost: hostile\r\nX-Big: " + b"e" * (100 << 10) + b"\r\n\r\n"),
    ]


async def oversized(port, site, deadline):
    out = Outcome()
    cases = oversized_cases()
    per_case = collections.defaultdict(collections.Counter)
    rounds = 0
    while time.monotonic() < deadline and rounds < 1000:
        rounds += 1
        for name, raw in cases:
            status, closed = await answer_then_close(port, raw)
            out.saw(status)
            per_case[name][str(status)] += 1
            if status != 431:
                out.wrong(f"{name}: got {status}, want 431")
            elif not closed:
                out.wrong(f"{name}: 431 but the connection stayed open")
        await asyncio.sleep(0.1)
    out.extra = {"rounds": rounds, "cases": len(cases), "bytes_per_round": sum(len(r) for _, r in cases),
                 "by_case": {k: dict(v) for k, v in per_case.items()}}
    return out


# --- traversal ------------------------------------------------------------------


def traversal_targets():
    deep = "/".join(["sub"] * 2000)
    return [
        "/../secret.txt",
        "/../../secret.txt",
        "/sub/../../secret.txt",
        "/./../secret.txt",
        "//../secret.txt",
        "////..//..//secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E/secret.txt",
        "/%2e%2e%2fsecret.txt",
        "/..%2fsecret.txt",
        "/sub/..%2f..%2fsecret.txt",
        "/%2e%2e%2f%2e%2e%2fsecret.txt",
        "/..%5csecret.txt",
        "/..%5c..%5csecret.txt",
        "/%2e%2e%5csecret.txt",
        "/..\\secret.txt",
        "/sub\\..\\..\\secret.txt",
        "/%252e%252e/secret.txt",
        "/%252e%252e%252fsecret.txt",
        "/%25%32%65%25%32%65/secret.txt",
        "/%c0%ae%c0%ae/secret.txt",
        "/%c0%ae%c0%ae%c0%afsecret.txt",
        "/..%00/secret.txt",
        "/../secret.txt%00",
        "/../secret.txt%00.html",
        "/%00/../secret.txt",
        "/viewer.js%00../../secret.txt",
        "/" + "../" * 5000 + "secret.txt",
        "/" + "%2e%2e/" * 3000 + "secret.txt",
        "/" + deep + "/" + "../" * 2010 + "secret.txt",
        "/" + "a" * 8000 + "/../../secret.txt",
        "http://hostile/../secret.txt",
        "http://hostile/..%2f..%2fsecret.txt",
        "/../report-secret/secret.txt",
        "/..;/secret.txt",
        "/.../secret.txt",
        "/sub/../sub/../../secret.txt?x=/../secret.txt",
        "/sub/..",
        "/sub/.",
        "/..",
        "/%2e%2e",
    ]


async def traversal(port, site, deadline):
    """Targets that try to climb out of the served directory: the outside
    file's bytes must never come back; anything else the server may answer."""
    out = Outcome()
    inside = set()
    for dirpath, _, names in os.walk(site.root):
        for n in names:
            with open(os.path.join(dirpath, n), "rb") as f:
                inside.add(f.read())
    targets = traversal_targets()
    per_target = collections.defaultdict(collections.Counter)
    leaks = 0
    rounds = 0
    while time.monotonic() < deadline and rounds < 2000:
        rounds += 1
        for target in targets:
            writer = None
            try:
                reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, port), ANSWER_TIMEOUT)
                writer.write(request(target))
                resp = await asyncio.wait_for(read_response(reader), ANSWER_TIMEOUT)
                status = resp.status
                if site.secret in resp.body:
                    leaks += 1
                    out.wrong(f"{target[:80]}: LEAKED the outside file (status {status})")
                elif status == 200 and resp.body not in inside and not resp.body.startswith(b"<!doctype html>"):
                    out.wrong(f"{target[:80]}: 200 with a body that is no file inside")
                elif status not in (200, 301, 400, 404):
                    out.wrong(f"{target[:80]}: status {status}")
            except Exception as e:
                status = failure_name(e)
                out.wrong(f"{target[:80]}: {e!r}")
            finally:
                if writer:
                    close(writer)
            out.saw(status)
            short = target if len(target) <= 60 else target[:40] + f"...({len(target)} bytes)"
            per_target[short][str(status)] += 1
        await asyncio.sleep(0.05)
    out.extra = {"rounds": rounds, "targets": len(targets), "leaks": leaks,
                 "by_target": {k: dict(v) for k, v in per_target.items()}}
    return out


# --- pipelining -----------------------------------------------------------------


async def pipeline(port, site, deadline, depth=50):
    """depth requests in one write on one connection, answered in order; then
    the same with a malformed request last, which gets 400 and the close."""
    out = Outcome()
    menu = [
        ("GET", "/", 200, site.file("index.html")),
        ("GET", "/viewer.js", 200, site.file("viewer.js")),
        ("GET", "/viewer.css", 200, site.file("viewer.css")),
        ("HEAD", "/viewer.js", 200, b""),
        ("GET", "/sub/a.txt", 200, site.file("sub/a.txt")),
        ("GET", "/missing.txt", 404, b"404 page not found\n"),
        ("GET", "/sub", 301, b""),
        ("GET", "/data.jsonp", 200, site.file("data.jsonp")),
        ("GET", "/data.big.jsonp", 200, site.file("data.big.jsonp")),
        ("GET", "/sub/deeper/b.txt", 200, site.file("sub/deeper/b.txt")),
    ]
    rounds = ok_batches = bad_batches = 0
    while time.monotonic() < deadline and rounds < 5000:
        rounds += 1
        tail_garbage = rounds % 2 == 0
        plan = [menu[(rounds + i) % len(menu)] for i in range(depth)]
        raw = b"".join(request(p, m, f"X-Seq: {i}\r\n") for i, (m, p, _, _) in enumerate(plan))
        if tail_garbage:
            raw += b"GARBAGE\r\n\r\n"
        writer = None
        good_batch = True
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, port), ANSWER_TIMEOUT)
            writer.write(raw)
            for i, (method, path, want_status, want_body) in enumerate(plan):
                resp = await asyncio.wait_for(read_response(reader, method == "HEAD"), ANSWER_TIMEOUT)
                out.saw(resp.status)
                if resp.status != want_status or resp.body != want_body:
                    good_batch = False
                    out.wrong(f"answer {i} ({method} {path}): status {resp.status}, {len(resp.body)} bytes")
                    break
            if good_batch and tail_garbage:
                resp = await asyncio.wait_for(read_response(reader), ANSWER_TIMEOUT)
                out.saw(resp.status)
                if resp.status != 400 or not await closed_by_server(reader):
                    good_batch = False
                    out.wrong(f"garbage after {depth}: status {resp.status} or not closed")
            elif good_batch:
                # The connection stays usable after the batch.
                writer.write(request("/viewer.css"))
                resp = await asyncio.wait_for(read_response(reader), ANSWER_TIMEOUT)
                out.saw(resp.status)
                if resp.status != 200:
                    good_batch = False
                    out.wrong(f"request after batch: status {resp.status}")
        except Exception as e:
            good_batch = False
            out.saw(failure_name(e))
            out.wrong(f"pipeline: {e!r}")
        finally:
            if writer:
                close(writer)
        if good_batch:
            ok_batches += 1
        else:
            bad_batches += 1
        await asyncio.sleep(0.02)
    out.extra = {"batches": rounds, "depth": depth, "batches_in_order": ok_batches, "batches_wrong": bad_batches}
    return out


GROUPS = {
    "good": good,
    "slow": slow,
    "slowread": slowread,
    "idle": idle,
    "malformed": malformed,
    "oversized": oversized,
    "traversal": traversal,
    "pipeline": pipeline,
}


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in GROUPS:
        sys.exit(__doc__)
    group, port, root, secret, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], float(sys.argv[5])
    deadline = time.monotonic() + seconds
    out = asyncio.run(GROUPS[group](port, Site(root, secret), deadline))
    out.dump(group)


if __name__ == "__main__":
    main()
