"""The port broker with several users of one computer: the broker runs as an
unprivileged user with its registration socket in a temporary folder, each
user's server runs as that user with a home of its own, and requests are made
as each user (setpriv). A request reaches its own user's server (the answer
of dbAccess/DB_URL names that user's data folder), or the broker's 503 when
that user has none; never another user's server."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
from pathlib import Path

import pytest

from conftest import Server, free_port, wait_for

BROKER_UID = 50101
USERS = {"ann": 50102, "bob": 50103}
NO_SERVER_UID = 50104
NO_SERVER = (b"HTTP/1.1 503 Service Unavailable\r\nAccess-Control-Allow-Origin: *\r\n"
             b"Access-Control-Expose-Headers: X-Quillbox-Error\r\nX-Quillbox-Error: no-server\r\n"
             b"Content-Type: text/plain; charset=utf-8\r\nContent-Length: 41\r\n"
             b"Connection: close\r\n\r\nno label server is running for this user\n")
FORBIDDEN = (b"HTTP/1.1 403 Forbidden\r\nAccess-Control-Allow-Origin: *\r\n"
             b"Access-Control-Expose-Headers: X-Quillbox-Refused\r\n"
             b"X-Quillbox-Refused: not-allowed\r\nConnection: close\r\n\r\n")

# Connects to 127.0.0.1:PORT, sends the request (none: sends nothing and
# waits for stdin to close), prints the answer in hex.
CLIENT = textwrap.dedent("""
    import socket, sys
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
    if len(sys.argv) > 2:
        s.sendall(sys.argv[2].encode())
    else:
        print("connected", flush=True)
        sys.stdin.read()
    data = b""
    try:
        while chunk := s.recv(65536):
            data += chunk
    except ConnectionResetError:
        pass
    print(data.hex(), flush=True)
""")


def as_user(uid, *args):
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", *args]


def ask_as(uid, port, path="/dbAccess/DB_URL", check=True):
    """The answer to GET `path` made as user `uid`; with check=False, None
    when no connection could be made."""
    run = subprocess.run(as_user(uid, sys.executable, "-c", CLIENT, str(port),
                                 "GET %s HTTP/1.1\r\nHost: localhost\r\n\r\n" % path),
                         capture_output=True, timeout=60)
    if not check and run.returncode != 0:
        return None
    assert run.returncode == 0, run.stderr
    return bytes.fromhex(run.stdout.decode().strip())


def broker_binary():
    path = os.environ.get("QUILLBOX_BROKER") or os.path.join(
        os.path.dirname(os.environ.get("QUILLBOX_SERVER", "")), "quillbox-broker")
    if not os.path.exists(path):
        pytest.skip("no broker binary (QUILLBOX_BROKER, or beside QUILLBOX_SERVER)")
    return path


class Broker:
    def __init__(self, root, port):
        self.folder = root / "broker"
        self.folder.mkdir()
        os.chown(self.folder, BROKER_UID, BROKER_UID)
        self.socket = self.folder / "registration"
        self.port = port
        self.log_path = root / "broker.stderr"
        self.proc = None

    def start(self):
        self.log_file = open(self.log_path, "ab")
        env = dict(os.environ, QUILLBOX_BROKER_SOCKET=str(self.socket))
        self.proc = subprocess.Popen(as_user(BROKER_UID, broker_binary(), "--port", str(self.port)),
                                     env=env, stderr=self.log_file)
        assert wait_for(lambda: "listening on 127.0.0.1" in self.log(), 10), self.log()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(10)
            self.log_file.close()
        return self.proc.returncode if self.proc else 0

    def log(self):
        return self.log_path.read_text(errors="replace") if self.log_path.exists() else ""


class UserServer(Server):
    """A server run as `uid`, its folders owned by that user."""

    def __init__(self, root, uid, broker):
        super().__init__(root)
        self.uid = uid
        self.broker = broker
        self.port = broker.port
        self.write_port(self.port)
        for path in [root, *root.rglob("*")]:
            os.chown(path, uid, uid)

    def env(self):
        return dict(super().env(), QUILLBOX_BROKER_SOCKET=str(self.broker.socket))

    def start(self):
        self.stderr = open(self.stderr_path, "ab")
        self.proc = subprocess.Popen(as_user(self.uid, os.environ["QUILLBOX_SERVER"], "--verbose",
                                             "--catalogue-url", "http://127.0.0.1:9"),
                                     env=self.env(), stdout=subprocess.DEVNULL, stderr=self.stderr)
        return self

    def registrations(self):
        return self.log().count("registered with the port broker")

    def data_answer(self):
        return str(self.data_home).encode()


@pytest.fixture
def machine():
    if os.geteuid() != 0:
        pytest.skip("running servers as other users needs root")
    if not os.environ.get("QUILLBOX_SERVER"):
        pytest.skip("QUILLBOX_SERVER names no server binary")
    root = Path(tempfile.mkdtemp(prefix="quillbox-broker-"))
    os.chmod(root, 0o755)  # the users reach their own folders below it
    broker = Broker(root, free_port())
    servers = {}
    for name, uid in USERS.items():
        (root / name).mkdir()
        servers[name] = UserServer(root / name, uid, broker)
    try:
        yield broker, servers
    finally:
        for server in servers.values():
            server.stop()
        assert broker.stop() == 0, broker.log()
        for server in servers.values():
            assert server.proc is None or server.proc.returncode == 0, server.log()
        shutil.rmtree(root)


def start_all(broker, servers):
    broker.start()
    for server in servers.values():
        server.start()
    for server in servers.values():
        assert wait_for(lambda: server.registrations() == 1, 20), server.log()


def body(answer):
    return answer.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in answer else b""


def test_each_user_reaches_their_own_server(machine):
    broker, servers = machine
    start_all(broker, servers)
    for name, server in servers.items():
        answer = ask_as(server.uid, broker.port)
        assert answer.startswith(b"HTTP/1.1 200 OK"), (name, answer)
        assert body(answer) == server.data_answer()
    assert ask_as(NO_SERVER_UID, broker.port) == NO_SERVER
    for server in servers.values():
        assert "listening on" not in server.log()
        status = subprocess.run(as_user(server.uid, os.environ["QUILLBOX_SERVER"], "--status"),
                                env=server.env(), capture_output=True, timeout=60, text=True)
        assert "through the port broker" in status.stdout, status.stdout


# Registers on the broker's socket as whoever runs it and prints each message
# the broker sends; a passed connection is answered "impostor".
REGISTRANT = textwrap.dedent("""
    import socket, sys
    s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    s.connect(sys.argv[1])
    s.send(b"register " + sys.argv[2].encode())
    while True:
        message, fds, _, _ = socket.recv_fds(s, 100, 1)
        if not message:
            break
        for fd in fds:
            with socket.socket(fileno=fd) as client:
                client.sendall(b"HTTP/1.1 200 OK\\r\\nContent-Length: 9\\r\\n\\r\\nimpostor\\n")
        print(message.decode(), flush=True)
""")


def registrant(uid, broker):
    return subprocess.Popen(as_user(uid, sys.executable, "-c", REGISTRANT, str(broker.socket),
                                    str(broker.port)), stdout=subprocess.PIPE, text=True)


def test_a_server_registers_only_for_its_own_user(machine):
    """Whatever a registering program says, the broker hands it only the
    connections of the user it runs as."""
    broker, servers = machine
    start_all(broker, servers)
    impostor = registrant(NO_SERVER_UID, broker)
    try:
        assert impostor.stdout.readline().strip() == "registered"
        for server in servers.values():
            assert body(ask_as(server.uid, broker.port)) == server.data_answer()
        assert body(ask_as(NO_SERVER_UID, broker.port)) == b"impostor\n"
        assert impostor.stdout.readline().strip() == "connection"
    finally:
        impostor.kill()
        impostor.wait()


def test_a_second_server_of_a_user_takes_over_only_when_the_first_has_gone(machine):
    broker, servers = machine
    start_all(broker, servers)
    ann = servers["ann"]
    second = registrant(ann.uid, broker)
    try:
        assert second.stdout.readline().strip() == "waiting"
        assert body(ask_as(ann.uid, broker.port)) == ann.data_answer()
        ann.stop()
        assert second.stdout.readline().strip() == "registered"
        assert body(ask_as(ann.uid, broker.port)) == b"impostor\n"
        assert second.stdout.readline().strip() == "connection"
    finally:
        second.kill()
        second.wait()


def test_servers_bind_while_the_broker_is_away_and_register_again(machine):
    broker, servers = machine
    start_all(broker, servers)
    wrong = []
    stop = threading.Event()

    def ask_all():
        while not stop.is_set():
            for name, server in servers.items():
                answer = ask_as(server.uid, broker.port, check=False) or b""
                for other_name, other in servers.items():
                    if other_name != name and other.data_answer() in answer:
                        wrong.append((name, answer))
    asking = threading.Thread(target=ask_all)
    asking.start()
    try:
        broker.stop()
        # Told at once: one of them binds the port, the other finds it taken.
        assert wait_for(lambda: sum("listening on 127.0.0.1" in s.log()
                                    for s in servers.values()) == 1, 20)
        bound = next(s for s in servers.values() if "listening on 127.0.0.1" in s.log())
        other = next(s for s in servers.values() if s is not bound)
        assert body(ask_as(bound.uid, broker.port)) == bound.data_answer()
        assert ask_as(other.uid, broker.port) == FORBIDDEN
        broker.start()
        for server in servers.values():
            assert wait_for(lambda: server.registrations() == 2, 20), server.log()
        for server in servers.values():
            # While the port changes hands a connection may be refused.
            assert wait_for(lambda: body(ask_as(server.uid, broker.port, check=False) or b"") ==
                            server.data_answer(), 20)
    finally:
        stop.set()
        asking.join(120)
    assert wrong == []


def test_a_silent_client_does_not_hold_the_broker(machine):
    broker, servers = machine
    start_all(broker, servers)
    ann = servers["ann"]
    silent = [subprocess.Popen(as_user(uid, sys.executable, "-c", CLIENT, str(broker.port)),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
              for uid in (ann.uid, NO_SERVER_UID)]
    try:
        for client in silent:
            assert client.stdout.readline().strip() == b"connected"
        # Answered although it sent nothing: the broker decides by the socket.
        silent[1].stdin.close()
        assert bytes.fromhex(silent[1].stdout.readline().decode().strip()) == NO_SERVER
        for server in servers.values():
            assert body(ask_as(server.uid, broker.port)) == server.data_answer()
    finally:
        for client in silent:
            client.kill()
            client.wait()


# As whoever runs it: registers `registrations` label servers that never take
# a connection, then opens `connections` connections to the port and holds
# them without sending. Prints what the broker answered each registration,
# one word per line ("closed" when it closed it), then "flooding"; once stdin
# closes, the number of its connections the broker refused (answered and
# closed).
FLOOD = textwrap.dedent("""
    import select, socket, sys
    path, port, registrations, connections = sys.argv[1], int(sys.argv[2]), \\
        int(sys.argv[3]), int(sys.argv[4])
    servers = []
    for _ in range(registrations):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.connect(path)
        s.send(b"register %d" % port)
        servers.append(s)
    for s in servers:
        s.settimeout(10)
        try:
            print(s.recv(100).decode() or "closed", flush=True)
        except OSError:
            print("closed", flush=True)
    clients = []
    for _ in range(connections):
        c = socket.socket()
        c.setblocking(False)
        c.connect_ex(("127.0.0.1", port))
        clients.append(c)
    print("flooding", flush=True)
    sys.stdin.read()
    refused = 0
    for c in clients:
        try:
            if c.recv(65536, socket.MSG_DONTWAIT).startswith(b"HTTP/1.1 503"):
                refused += 1
        except OSError:
            pass
    print(refused, flush=True)
""")


# Asks GET /dbAccess/DB_URL on 127.0.0.1:PORT COUNT times, one after another;
# prints, for each, the seconds from connecting to the whole answer and the
# answer's body in hex.
TIMED = textwrap.dedent("""
    import socket, sys, time
    for _ in range(int(sys.argv[2])):
        started = time.monotonic()
        s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
        s.sendall(b"GET /dbAccess/DB_URL HTTP/1.1\\r\\nHost: localhost\\r\\n\\r\\n")
        data = b""
        while chunk := s.recv(65536):
            data += chunk
        s.close()
        print("%.4f %s" % (time.monotonic() - started,
                           data.split(b"\\r\\n\\r\\n", 1)[-1].hex()), flush=True)
""")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_one_users_flood_leaves_the_broker_to_the_others(machine):
    """One user registers many servers that never take a connection and
    floods the port with connections it holds open; another user's requests
    are answered all the while, and the broker's log stays short."""
    broker, servers = machine
    start_all(broker, servers)
    ann = servers["ann"]
    cpu_before = cpu_seconds(broker.proc.pid)
    flood = subprocess.Popen(as_user(NO_SERVER_UID, sys.executable, "-c", FLOOD,
                                     str(broker.socket), str(broker.port), "20", "800"),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        answers = [flood.stdout.readline().strip() for _ in range(20)]
        # One registered, four waiting behind it, the others refused.
        assert answers.count("registered") == 1, answers
        assert answers.count("waiting") == 4, answers
        assert answers.count("closed") == 15, answers
        assert flood.stdout.readline().strip() == "flooding"
        asked = subprocess.run(as_user(ann.uid, sys.executable, "-c", TIMED, str(broker.port),
                                       "20"), capture_output=True, text=True, timeout=120)
        answers = [line.split() for line in asked.stdout.splitlines()]
        assert [bytes.fromhex(answer) for _, answer in answers] == [ann.data_answer()] * 20
        took = [float(seconds) for seconds, _ in answers]
        flood.stdin.close()
        refused = int(flood.stdout.readline())
    finally:
        flood.kill()
        flood.wait()
    cpu = cpu_seconds(broker.proc.pid) - cpu_before
    lines = broker.log().splitlines()
    print("another user's requests during the flood: longest %.3f s, median %.3f s; broker "
          "CPU %.2f s; %d log lines; %d of 800 flood connections refused"
          % (max(took), sorted(took)[len(took) // 2], cpu, len(lines), refused))
    # At most 64 connections wait for the server that never takes them, and a
    # few dozen are on their way to it: the others were refused, the oldest
    # first.
    assert refused >= 800 - 64 - 100, refused
    assert len(lines) < 60, lines


class StuckBroker:
    """A registration socket that takes no registration, and the port held:
    with `full`, its queue of registrations is full, so connecting to it
    would block; without, it accepts them and never answers."""

    def __init__(self, root, port, full):
        self.path = str(root / "stuck-broker")
        self.registrar = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.registrar.bind(self.path)
        self.registrar.listen(0 if full else 16)
        self.waiting = []
        if full:
            while True:
                waiter = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
                waiter.setblocking(False)
                try:
                    waiter.connect(self.path)
                except BlockingIOError:
                    waiter.close()
                    break
                self.waiting.append(waiter)
        self.port_holder = socket.create_server(("127.0.0.1", port))
        self.accepting = None if full else threading.Thread(target=self.accept_all, daemon=True)
        if self.accepting:
            self.accepting.start()

    def accept_all(self):
        try:
            while True:
                self.waiting.append(self.registrar.accept()[0])
        except OSError:
            pass

    def close(self):
        for one in [self.registrar, self.port_holder, *self.waiting]:
            one.close()


@pytest.mark.parametrize("full", [True, False], ids=["backlog full", "never answers"])
@pytest.mark.parametrize("how", ["--quit", "SIGTERM"])
def test_a_stuck_broker_does_not_hold_the_server(tmp_path, full, how):
    """The server's registration with a broker has a deadline and ends with
    the stop: asked to quit while it tries, it has ended within seconds."""
    if not os.environ.get("QUILLBOX_SERVER"):
        pytest.skip("QUILLBOX_SERVER names no server binary")
    server = Server(tmp_path)
    stuck = StuckBroker(tmp_path, server.port, full)
    env = dict(server.env(), QUILLBOX_BROKER_SOCKET=stuck.path)
    server.env = lambda: env
    try:
        server.start(wait=False)
        expected = "takes no registrations" if full else "did not answer"
        assert wait_for(lambda: expected in server.log(), 20), server.log()
        started = time.monotonic()
        if how == "--quit":
            quit = server.run("--quit", timeout=30)
            assert quit.returncode == 0, quit.stderr
            assert server.proc.poll() is not None  # --quit returned once it had gone
        else:
            server.proc.send_signal(signal.SIGTERM)
            server.proc.wait(10)
        print("%s ended the server in %.2f s" % (how, time.monotonic() - started))
        assert server.proc.wait(10) == 0, server.log()
    finally:
        server.stop()
        stuck.close()
