"""How the server reads a request, seen from outside: one reading of each
head, by which it is framed and parsed alike; nothing hidden in a later line
or cut by a pause ever runs; a flood of header lines is refused without
memory kept; every refusal names its reason; and a run of mutated requests
leaves nothing hidden run and the server answering exactly."""
import base64
import os
import socket
import sqlite3
import sys
import threading
import time
import urllib.parse

import pytest

from conftest import OK, OK_EMPTY, exchange, read_all
from pngfile import noise_png

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import request_mutations  # noqa: E402

MIB = 1 << 20
BODY18 = b"id=0&img=data:,abc"


def database(server):
    return server.data_home / "jp.co.tavrim.Pelloran.V3" / "data" / "qkprint.db"


def markers(server):
    db = sqlite3.connect(database(server))
    try:
        return db.execute("SELECT event_contents3, create_at FROM logs ORDER BY id").fetchall()
    finally:
        db.close()


@pytest.fixture
def catalogue(server):
    """A started server whose catalogue (and usage log) exists."""
    server.start()
    assert exchange(server.port, b"GET /dbAccess/DB_URL HTTP/1.1\r\n\r\n").startswith(OK)
    return server


def refused(status, reason):
    """The head of a refusal answer with `status` naming `reason`."""
    return (status, reason)


def head_of(answer):
    """(status, reason) of a refusal answer, or the answer itself."""
    head = answer.split(b"\r\n\r\n", 1)[0].split(b"\r\n")
    for line in head[1:]:
        if line.startswith(b"X-Quillbox-Error: "):
            return (int(head[0][9:12]), line[len(b"X-Quillbox-Error: "):].decode())
    return answer


def log_request(marker, *fields):
    return (b"GET /dbAccess/LOG@p=%s&t=1 HTTP/1.1\r\n" % marker
            + b"".join(field + b"\r\n" for field in fields) + b"\r\n")


HIDDEN = b"GET /dbAccess/LOG@p=HIDDEN&t=2099-01-01%2000:00 HTTP/1.1"
POST_IMG = b"POST /dbAccess/IMG_URL HTTP/1.1\r\n"


@pytest.mark.parametrize("request_bytes, answer, stored", [
    # One rule for Content-Length, in every legal spelling.
    pytest.param(POST_IMG + b"Content-Length:18\r\n\r\n" + BODY18, OK_EMPTY, [],
                 id="length without a blank"),
    pytest.param(POST_IMG + b"Content-Length:\t18\r\n\r\n" + BODY18, OK_EMPTY, [],
                 id="length after a tab"),
    pytest.param(POST_IMG + b"Content-Length: 18\r\nContent-Length: 18\r\n\r\n" + BODY18,
                 OK_EMPTY, [], id="the same length twice"),
    pytest.param(POST_IMG + b"Content-Length : 18\r\n\r\n" + BODY18,
                 refused(400, "bad-header-line"), [], id="a blank before the colon"),
    pytest.param(POST_IMG + b"Content-Length:0\r\nContent-Length: 23\r\n\r\n" + b"d" * 23,
                 refused(400, "conflicting-content-length"), [], id="two different lengths"),
    # Chunked bodies are refused, never stored raw.
    pytest.param(POST_IMG + b"Transfer-Encoding: chunked\r\n\r\n12\r\n" + BODY18 + b"\r\n0\r\n\r\n",
                 refused(411, "chunked-body"), [], id="chunked body"),
    pytest.param(POST_IMG + b"Content-Length: 18\r\nTransfer-Encoding: chunked\r\n\r\n" + BODY18,
                 refused(400, "length-and-transfer-encoding"), [], id="chunked with a length"),
    # Only the first line is the request line.
    pytest.param(b"POST /print/status HTTP/1.1\r\n" + HIDDEN + b"\r\nContent-Length: 4\r\n\r\nid=0",
                 refused(400, "bad-header-line"), [], id="a header line like a request line"),
    pytest.param(b"POST /print/status HTTP/1.1\r\nX-A: 1\r\n " + HIDDEN
                 + b"\r\nContent-Length: 4\r\n\r\nid=0",
                 refused(400, "folded-header"), [], id="a folded line like a request line"),
    pytest.param(b"POST /print/status HTTP/1.1\r\nX-A: 1\n" + HIDDEN
                 + b"\r\nContent-Length: 4\r\n\r\nid=0",
                 refused(400, "bad-header-value"), [], id="a line after a bare line feed"),
    pytest.param(b"GET /dbAccess/IMG_URL HTTP/1.1\r\n\r\n" + HIDDEN + b"\r\n\r\n", OK_EMPTY, [],
                 id="a second request after the first"),
    # Host with control bytes.
    pytest.param(log_request(b"NUL", b"Host: localhost\0.evil.com"),
                 refused(400, "bad-header-value"), [], id="a NUL in Host"),
    pytest.param(log_request(b"CTL", b"Host: local\x01host"), refused(400, "bad-host"), [],
                 id="a control byte in Host"),
    # The header limits.
    pytest.param(log_request(b"AT_LIMIT", *(b"X-%d: a" % i for i in range(100))), OK_EMPTY,
                 [("AT_LIMIT", "1")], id="100 header fields"),
    pytest.param(log_request(b"PAST_LIMIT", *(b"X-%d: a" % i for i in range(101))),
                 refused(431, "too-many-header-lines"), [], id="101 header fields"),
    pytest.param(log_request(b"TOO_LONG", b"X: " + b"x" * (64 * 1024)),
                 refused(431, "header-too-large"), [], id="a head over 64 KiB"),
])
def test_each_head_is_read_once_by_one_rule(catalogue, request_bytes, answer, stored):
    assert head_of(exchange(catalogue.port, request_bytes)) == answer
    assert markers(catalogue) == stored
    # Every refusal is in the log with its reason.
    if isinstance(answer, tuple):
        assert "refused a request (%d %s)" % answer in catalogue.log()


def test_a_head_cut_by_a_pause_runs_whole(catalogue):
    # The pause that ends a body without a length never ends a head.
    answer = exchange(catalogue.port, b"GET /dbAccess/LOG@p=CUT1&t=2099-01-01%2000",
                      b":00 HTTP/1.1\r\nHost: localhost\r\n\r\n", pause=0.3)
    assert answer == OK_EMPTY
    assert markers(catalogue) == [("CUT1", "2099-01-01 00:00")]


def test_a_head_the_client_ends_early_is_refused_and_never_runs(catalogue):
    with socket.create_connection(("127.0.0.1", catalogue.port), timeout=10) as s:
        s.sendall(b"GET /dbAccess/LOG@p=CUT2&t=1 HTTP/1.1\r\nHost: localhost\r\n")
        s.shutdown(socket.SHUT_WR)
        assert head_of(read_all(s)) == (400, "incomplete-header")
    assert markers(catalogue) == []


def test_a_head_that_stops_is_answered_408_and_never_runs(catalogue):
    with socket.create_connection(("127.0.0.1", catalogue.port), timeout=30) as s:
        s.sendall(b"GET /dbAccess/LOG@p=CUT3&t=1 HTTP/1.1\r\nHost: localhost\r\n")
        assert head_of(read_all(s)) == (408, "header-timeout")
    assert markers(catalogue) == []


def test_a_body_without_length_still_ends_at_a_pause(catalogue):
    answer = exchange(catalogue.port, b"POST /print/init HTTP/1.1\r\nHost: localhost\r\n\r\n",
                      b"width=10&height=20")
    assert answer == OK + b"1\r\n\r\n0"


def test_encoded_separators_in_path_arguments_are_data(catalogue):
    # "&", "=", "?" and "%" as encodeURIComponent writes them.
    assert exchange(catalogue.port, b"GET /dbAccess/LOG@p=A%26B%3DC%3FD%2525&t=1 HTTP/1.1\r\n"
                    b"Host: localhost\r\n\r\n") == OK_EMPTY
    assert markers(catalogue) == [("A&B=C?D%25", "1")]


def post(port, path, body, content_type):
    return exchange(port, b"POST %s HTTP/1.1\r\nHost: localhost\r\nContent-Type: %s\r\n"
                    b"Content-Length: %d\r\n\r\n" % (path, content_type, len(body)) + body)


def test_form_bodies_are_read_by_their_type(catalogue):
    # A page image whose base64 text holds "+" and "/": turned into blanks or
    # left encoded, it would not decode.
    image = next(data for data in (noise_png(side) for side in range(8, 64))
                 if b"+" in base64.b64encode(data) and b"/" in base64.b64encode(data))
    data_url = b"data:image/png;base64," + base64.b64encode(image)
    form = b"application/x-www-form-urlencoded;charset=UTF-8"
    session = post(catalogue.port, b"/print/init", b"width=50&height=30", form)
    assert session == OK + b"1\r\n\r\n0"
    bodies = [
        # As URLSearchParams({id, img}) encodes it.
        (b"id=0&img=" + urllib.parse.quote_plus(data_url).encode(), form),
        # The client's own body, as it is, with either type.
        (b"id=0&img=" + data_url, form),
        (b"id=0&img=" + data_url, b"text/plain;charset=UTF-8"),
    ]
    for body, content_type in bodies:
        assert post(catalogue.port, b"/print/add", body, content_type) == OK_EMPTY, content_type


def resident_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def flood(port, size):
    """Sends a head of `size` bytes of "a\\r\\n" lines while reading the
    answer; returns the answer."""
    answer = []
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        reader = threading.Thread(target=lambda: answer.append(read_all(s)))
        reader.start()
        try:
            s.sendall(b"GET /dbAccess/DB_URL HTTP/1.1\r\n")
            block = b"a\r\n" * (MIB // 3)
            for _ in range(size // len(block)):
                s.sendall(block)
        except OSError:
            pass  # refused before it was all sent
        reader.join(30)
    return answer[0] if answer else b""


def test_a_header_flood_is_refused_and_keeps_no_memory(catalogue):
    pid = catalogue.proc.pid
    flood(catalogue.port, MIB)  # the first refusal's own costs (code, log) come before
    before = resident_mib(pid)
    answers = [head_of(flood(catalogue.port, 16 * MIB)) for _ in range(4)]
    time.sleep(0.5)
    after = resident_mib(pid)
    print("resident memory around four 16 MiB header floods: %.1f MiB before, %.1f MiB after"
          % (before, after))
    assert answers == [(431, "too-many-header-lines")] * 4
    # Each flood was 16 MiB; its head was refused after 100 lines.
    assert after - before < 8, (before, after)
    assert exchange(catalogue.port, log_request(b"AFTER")) == OK_EMPTY


def test_mutated_requests_run_nothing_hidden(catalogue):
    # A few thousand seeded mutations; a longer run is bench/request_mutations.sh.
    outcomes, problems = request_mutations.run(catalogue.port, str(database(catalogue)),
                                               count=3000, seed=37)
    print(dict(outcomes))
    assert problems == []
    # Every mutated request was read; most were refused with a reason.
    assert sum(outcomes.values()) == 3000
