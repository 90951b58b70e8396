"""Another user of the same computer as an attacker: a throw-away user sends
requests to the owner's server from a non-loopback address of the computer
and resets each connection at once (SO_LINGER 0), so that no socket of theirs
is left when the server looks for the connection's owner. The server and the
attacker run in a network namespace of their own, made (and removed) by the
test, where one end of a virtual Ethernet pair holds 10.77.0.1 and
fd77::1."""
import os
import pwd
import shutil
import signal
import subprocess
import sys
import textwrap

import pytest

from conftest import Server, wait_for

FORBIDDEN = (b"HTTP/1.1 403 Forbidden\r\nAccess-Control-Allow-Origin: *\r\n"
             b"Access-Control-Expose-Headers: X-Quillbox-Refused\r\n"
             b"X-Quillbox-Refused: not-allowed\r\nConnection: close\r\n\r\n")

SAVE = (b"POST /saveqx/save?name=stolen.pdf HTTP/1.1\r\nHost: localhost\r\n"
        b"Content-Length: 19\r\n\r\nBinaryData=%PDF-1.4")
PRINT_INIT = (b"POST /print/init HTTP/1.1\r\nHost: localhost\r\n"
              b"Content-Length: 18\r\n\r\nwidth=10&height=10")

# argv: family (4 or 6), source address, target address, port, count, mode,
# request in hex. Mode "reset": sends the request and resets the connection at
# once; "live": sends it and prints the answer in hex.
CLIENT = textwrap.dedent("""
    import socket, struct, sys
    family = socket.AF_INET if sys.argv[1] == "4" else socket.AF_INET6
    source, target, port, count, mode = sys.argv[2], sys.argv[3], int(sys.argv[4]), \\
        int(sys.argv[5]), sys.argv[6]
    request = bytes.fromhex(sys.argv[7])
    for _ in range(count):
        s = socket.socket(family, socket.SOCK_STREAM)
        s.settimeout(30)
        s.bind((source, 0))
        s.connect((target, port))
        s.sendall(request)
        if mode == "reset":
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
            continue
        data = b""
        try:
            while chunk := s.recv(65536):
                data += chunk
        except ConnectionResetError:
            pass
        s.close()
        print(data.hex(), flush=True)
""")


def run(*args, check=True):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=60, check=check)


@pytest.fixture
def namespace():
    if os.geteuid() != 0:
        pytest.skip("a network namespace and other users need root")
    if not shutil.which("ip"):
        pytest.skip("no ip command (iproute2)")
    name = "qbtest%d" % os.getpid()
    if run("ip", "netns", "add", name, check=False).returncode != 0:
        pytest.skip("cannot make a network namespace here")
    try:
        for command in (["link", "set", "lo", "up"],
                        ["link", "add", "qb0", "type", "veth", "peer", "name", "qb1"],
                        ["addr", "add", "10.77.0.1/24", "dev", "qb0"],
                        ["addr", "add", "fd77::1/64", "dev", "qb0", "nodad"],
                        ["link", "set", "qb1", "up"],
                        ["link", "set", "qb0", "up"]):
            run("ip", "-n", name, *command)
        yield name
    finally:
        run("ip", "netns", "del", name, check=False)


@pytest.fixture
def other_user():
    name = "qbother%d" % os.getpid()
    run("useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name)
    try:
        yield pwd.getpwnam(name)
    finally:
        run("userdel", name, check=False)


class NamespacedServer(Server):
    """The owner's server (run as root) in the namespace, no broker."""

    def __init__(self, root, namespace):
        super().__init__(root)
        self.namespace = namespace

    def env(self):
        return dict(super().env(), QUILLBOX_BROKER_SOCKET=str(self.root / "no-broker"))

    def start(self):
        self.stderr = open(self.stderr_path, "ab")
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", self.namespace, os.environ["QUILLBOX_SERVER"], "--verbose",
             "--catalogue-url", "http://127.0.0.1:9"],
            env=self.env(), stdout=subprocess.DEVNULL, stderr=self.stderr)
        assert wait_for(lambda: "listening on" in self.log(), 20), self.log()
        return self


@pytest.fixture
def owner(tmp_path, namespace):
    if not os.environ.get("QUILLBOX_SERVER"):
        pytest.skip("QUILLBOX_SERVER names no server binary")
    os.chmod(tmp_path, 0o755)
    server = NamespacedServer(tmp_path, namespace)
    try:
        yield server.start()
    finally:
        server.proc.send_signal(signal.SIGTERM)
        assert server.proc.wait(30) == 0, server.log()
        server.stderr.close()


def client(namespace, user, family, source, target, port, count, mode, request):
    prefix = ["ip", "netns", "exec", namespace]
    if user is not None:
        prefix += ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                   "--clear-groups"]
    done = run(*prefix, sys.executable, "-c", CLIENT, family, source, target, str(port),
               str(count), mode, request.hex())
    return [bytes.fromhex(line) for line in done.stdout.split()]


def saved(server):
    folder = server.home / "Downloads"
    return sorted(os.listdir(folder)) if folder.exists() else []


@pytest.mark.parametrize("family, source, target", [
    pytest.param("4", "10.77.0.1", "127.0.0.1", id="ipv4"),
    pytest.param("6", "fd77::1", "::1", id="ipv6"),
    pytest.param("6", "::ffff:10.77.0.1", "::ffff:127.0.0.1", id="ipv4-mapped"),
])
def test_requests_reset_at_once_by_another_user_are_never_served(owner, namespace, other_user,
                                                                 family, source, target):
    for request in (SAVE, PRINT_INIT):
        client(namespace, other_user, family, source, target, owner.port, 20, "reset", request)
    # The same user's live connections are refused as before: the attack
    # reaches the server.
    assert client(namespace, other_user, family, source, target, owner.port, 1, "live",
                  SAVE) == [FORBIDDEN]

    # Nothing was saved and no print session opened: the owner's first
    # session is session 0, and the owner is still served.
    assert saved(owner) == []
    init = client(namespace, None, family, target, target, owner.port, 1, "live", PRINT_INIT)
    assert len(init) == 1 and init[0].endswith(b"\r\n\r\n0"), init
    assert saved(owner) == []
    log = owner.log()
    assert "saved " not in log
    # Refusals are logged, at most once a minute per cause.
    gone = [line for line in log.splitlines() if "ended before its owner could be told" in line]
    assert len(gone) <= 1, gone
    assert log.count("refused a connection of user %s" % other_user.pw_name) == 1, log
