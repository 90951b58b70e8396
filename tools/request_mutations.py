#!/usr/bin/env python3
"""Mutated requests against a running server, whole process: framing and
parsing together, as a client on the wire sees them.

Every mutated request keeps its first line (a route that writes nothing) and
hides a request that would write a marker row into the usage log in a place
that must never run: a header line, a folded line, a line after a bare line
feed, the body, a second request after the first. Mutations then change the
rest: lengths spelt and doubled, transfer codings, line breaks, NUL and blank
bytes inserted, slices cut, the request cut short. Each request is sent whole
and the client then ends its side, so that every request ends at once.

After each batch a valid request that writes its own marker is sent, and its
answer must be exact; the usage log must then hold exactly the valid markers,
in order: nothing hidden ever ran. Each mutated request gets one well-formed
answer, or none (then the server logged why).

    request_mutations.py --port P --database FILE [--count N] [--seed S]
                         [--batch B] [--pid PID]

prints the answers by status and reason, the time taken and, with --pid, the
server's resident memory before and after.
"""
import argparse
import collections
import random
import socket
import sqlite3
import sys
import time

OK_EMPTY = (b"HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\n"
            b"Content-Type: text/plain\r\nContent-Length: 0\r\n\r\n")

# First lines that write nothing; the request hidden behind them would.
FIRST_LINES = [b"POST /print/status HTTP/1.1", b"GET /dbAccess/IMG_URL HTTP/1.1",
               b"POST /dbAccess/IMG_URL HTTP/1.1", b"POST /print/init HTTP/1.1"]
HIDDEN = b"GET /dbAccess/LOG@p=HIDDEN&t=2099-01-01%2000:00 HTTP/1.1"
INSERTED = [b"\r", b"\n", b"\r\n", b"\0", b" ", b"\t", b":", b"\r\n\r\n", b"\x01", b",", b"0"]


def valid_request(number):
    return (b"GET /dbAccess/LOG@p=VALID%d&t=1 HTTP/1.1\r\nHost: localhost\r\n\r\n" % number)


def seed_request(rng):
    """A sound request: (first line, header lines, body)."""
    first = rng.choice(FIRST_LINES)
    body = rng.choice([b"", b"id=0", b"width=10&height=20", b"a=b&c=d&" + HIDDEN])
    headers = [b"Host: localhost", b"Content-Type: application/x-www-form-urlencoded"]
    if body or rng.random() < 0.3:
        headers.append(b"Content-Length: %d" % len(body))
    rng.shuffle(headers)
    return first, headers, body


def mutate(rng, first, headers, body):
    """The bytes of one mutated request; the first line is never touched."""
    headers = list(headers)
    for _ in range(rng.randint(1, 3)):
        kind = rng.randrange(9)
        at = rng.randint(0, len(headers))
        if kind == 0:
            headers.insert(at, HIDDEN)
        elif kind == 1:
            headers.insert(at, rng.choice([b" ", b"\t", b"  "]) + HIDDEN)
        elif kind == 2:
            headers.insert(at, b"X-A: 1\n" + HIDDEN)
        elif kind == 3:
            spelling = rng.choice([b"Content-Length:%d", b"Content-Length: %d",
                                   b"Content-Length:\t%d", b"Content-Length : %d",
                                   b"content-length: %d, %d", b"Content-Length: +%d"])
            values = (len(body) + rng.choice([0, 0, 1, -1, 23]),) * spelling.count(b"%d")
            headers.insert(at, spelling % values)
        elif kind == 4:
            headers.insert(at, rng.choice([b"Transfer-Encoding: chunked",
                                           b"Transfer-Encoding: gzip, chunked",
                                           b"Transfer-Encoding: identity"]))
            if rng.random() < 0.5:
                body = b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body)
        elif kind == 5:
            body = body + b"\r\n\r\n" + HIDDEN + b"\r\n\r\n"
        elif kind == 6:
            headers.extend(b"a" for _ in range(rng.choice([99, 100, 101, 500])))
        elif kind == 7:
            headers.insert(at, b"Host: " + rng.choice([b"localhost\0.evil.com", b"local\x01host",
                                                        b"evil.example"]))
        else:
            headers.insert(at, b"X-B: " + bytes(rng.randrange(256) for _ in range(8)))
    rest = b"".join(line + b"\r\n" for line in headers) + b"\r\n" + body
    # Byte-level changes after the first line.
    for _ in range(rng.randint(0, 2)):
        kind = rng.randrange(3)
        at = rng.randint(0, len(rest))
        if kind == 0:
            rest = rest[:at] + rng.choice(INSERTED) + rest[at:]
        elif kind == 1:
            rest = rest[:at] + rest[at + rng.randint(1, 8):]
        else:
            rest = rest[:at]
    return first + b"\r\n" + rest


def answers_in(reply):
    """How many complete answers `reply` holds; -1 when it is not made of
    whole answers."""
    count = 0
    while reply:
        if not reply.startswith(b"HTTP/1.1 "):
            return -1
        end = reply.find(b"\r\n\r\n")
        if end < 0:
            return -1
        head = reply[:end].split(b"\r\n")
        length = 0
        for line in head[1:]:
            name, _, value = line.partition(b":")
            if name.lower() == b"content-length":
                length = int(value.strip())
        reply = reply[end + 4 + length:]
        count += 1
    return count


def send(port, request, timeout=30.0):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(request)
            s.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # refused before it was all sent: the answer may still be there
        chunks = []
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                chunks.append(chunk)
        except ConnectionResetError:
            pass
        return b"".join(chunks)


def markers(database):
    db = sqlite3.connect(database)
    try:
        return [row[0] for row in db.execute("SELECT event_contents3 FROM logs ORDER BY id")]
    finally:
        db.close()


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def outcome(reply):
    if not reply:
        return "no answer"
    status = reply[9:12].decode(errors="replace")
    for line in reply.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
        if line.lower().startswith(b"x-quillbox-error:"):
            return status + " " + line.split(b":", 1)[1].strip().decode(errors="replace")
    return status


def run(port, database, count, seed, batch=100):
    """Sends `count` mutated requests; returns (answers by outcome, problems)."""
    rng = random.Random(seed)
    outcomes = collections.Counter()
    problems = []
    expected = list(markers(database))
    for start in range(0, count, batch):
        for index in range(start, min(count, start + batch)):
            request = mutate(rng, *seed_request(rng))
            reply = send(port, request)
            outcomes[outcome(reply)] += 1
            if answers_in(reply) not in (0, 1):
                problems.append("request %d got %r to %r" % (index, reply[:200], request[:200]))
        number = start // batch
        answer = send(port, valid_request(number))
        if answer != OK_EMPTY:
            problems.append("after batch %d the valid request got %r" % (number, answer[:200]))
        expected.append("VALID%d" % number)
        stored = markers(database)
        if stored != expected:
            problems.append("after batch %d the usage log holds %r" % (number, stored[-5:]))
            expected = stored
    return outcomes, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--database", required=True, help="the server's qkprint.db")
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=37)
    parser.add_argument("--batch", type=int, default=100)
    parser.add_argument("--pid", type=int, help="the server's process, for its memory")
    args = parser.parse_args()
    before = resident_kib(args.pid) if args.pid else 0
    started = time.monotonic()
    outcomes, problems = run(args.port, args.database, args.count, args.seed, args.batch)
    elapsed = time.monotonic() - started
    print("%d mutated requests (seed %d) in %.1f s, %.0f per second"
          % (args.count, args.seed, elapsed, args.count / elapsed))
    for name, number in sorted(outcomes.items(), key=lambda item: -item[1]):
        print("  %-40s %6d" % (name, number))
    if args.pid:
        print("resident memory: %.1f MiB before, %.1f MiB after"
              % (before / 1024, resident_kib(args.pid) / 1024))
    print("problems: %d" % len(problems))
    for problem in problems[:20]:
        print("  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
