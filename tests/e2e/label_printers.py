"""A label printer chain of the kind a shop has, for the printing tests: a
private CUPS scheduler with driverless (IPP Everywhere) queues in front of
LPrint, a label printer application whose ZPL printers (203 and 300 dpi, 4
inches across the head) write to raw-socket "printers" in this process. Each
of those records the bytes of every job and answers the status questions
LPrint asks (~HQES, ~HS) as a printer that is ready. The printers can be
switched off as CUPS sees them (LPrint ends) and on again.

LPrint listens on every address and keeps a fixed socket under /run, so the
chain runs only inside a private network and mount namespace: the test
process enters one itself (enter_private_namespace, as root) before anything
else starts. Every step is bounded by a timeout; stop() ends every process."""
import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from cups_sandbox import _wait

CUPSD = "/usr/sbin/cupsd"
LPADMIN = "/usr/sbin/lpadmin"
LPRINT = "/usr/bin/lprint"
LPRINT_PORT = 8631

# Queue name -> (LPrint driver, dots per inch, raw port).
PRINTERS = {
    "Label203": ("zpl_4inch-203dpi-dt", 203, 9100),
    "Label300": ("zpl_4inch-300dpi-dt", 300, 9101),
}


class ChainUnavailable(Exception):
    pass


def enter_private_namespace():
    """Moves this process into a new network namespace with only loopback up
    and a new mount namespace with a private /run. Raises ChainUnavailable
    when that cannot be done (not root, no unshare)."""
    if os.geteuid() != 0:
        raise ChainUnavailable("the label printer chain needs root (a private namespace)")
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newns, clone_newnet = 0x00020000, 0x40000000
    if libc.unshare(clone_newns | clone_newnet) != 0:
        raise ChainUnavailable("unshare: %s" % os.strerror(ctypes.get_errno()))
    for command in (["mount", "--make-rprivate", "/"], ["mount", "-t", "tmpfs", "tmpfs", "/run"],
                    ["ip", "link", "set", "lo", "up"]):
        done = subprocess.run(command, capture_output=True, text=True, timeout=10)
        if done.returncode != 0:
            raise ChainUnavailable("%s: %s" % (" ".join(command), done.stderr.strip()))


def _listens(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


class RawPrinter:
    """A ZPL printer on a raw port: records what each connection sent."""

    READY = (b"\x02\r\n  PRINTER STATUS\r\n   ERRORS:         0 00000000 00000000\r\n"
             b"   WARNINGS:       0 00000000 00000000\r\n\x03\r\n")
    HOST_STATUS = (b"\x02030,0,0,0000,000,0,0,0,000,0,0,0\x03\r\n"
                   b"\x02000,0,0,0,0,2,4,0,00000000,1,000\x03\r\n\x021234,0\x03\r\n")

    def __init__(self, port):
        self.port = port
        self.jobs = []  # bytes of each connection that carried a label
        self.arrivals = []  # time.monotonic() of each such job's first byte
        self.lock = threading.Lock()
        self.listener = None
        self.thread = None

    def on(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", self.port))
        self.listener.listen(16)
        self.thread = threading.Thread(target=self._accept, args=(self.listener,), daemon=True)
        self.thread.start()

    def off(self):
        if self.listener is not None:
            self.listener.close()
            self.listener = None

    def _accept(self, listener):
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        data = b""
        first = None
        connection.settimeout(60)
        try:
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                if first is None:
                    first = time.monotonic()
                data += chunk
                if b"~HQES" in chunk:
                    connection.sendall(self.READY)
                if b"~HS" in chunk:
                    connection.sendall(self.HOST_STATUS)
        except OSError:
            pass
        finally:
            connection.close()
        if b"~DG" in data:
            with self.lock:
                self.jobs.append(data)
                self.arrivals.append(first)

    def job_count(self):
        with self.lock:
            return len(self.jobs)

    def wait_for_job(self, count, timeout):
        """The bytes of job number `count` (1-based) once it arrived, else None."""
        if not _wait(lambda: self.job_count() >= count, timeout):
            return None
        with self.lock:
            return self.jobs[count - 1]


class LabelChain:
    def __init__(self):
        self.root = None
        self.processes = []
        self.printers = {}

    def start(self):
        for path in (CUPSD, LPADMIN, LPRINT):
            if not os.path.exists(path):
                raise ChainUnavailable("%s is missing (scripts/setup installs it)" % path)
        self.root = tempfile.mkdtemp(prefix="quillbox-labels-")
        os.chmod(self.root, 0o755)
        d = {name: os.path.join(self.root, name)
             for name in ("etc", "spool", "cache", "state", "log", "tmp", "lprint")}
        for path in d.values():
            os.makedirs(path, exist_ok=True)
            os.chmod(path, 0o755)
        os.chmod(d["tmp"], 0o1777)
        for queue, (_, _, port) in PRINTERS.items():
            printer = RawPrinter(port)
            printer.on()
            self.printers[queue] = printer
        # LPrint keeps its printers in ~/.lprint.conf: HOME is the chain's.
        self.lprint_env = dict(os.environ, HOME=d["lprint"], TMPDIR=d["tmp"])
        self.lprint_command = [LPRINT, "server", "-o", "log-file=%s/lprint.log" % d["log"],
                               "-o", "log-level=info", "-o", "server-port=%d" % LPRINT_PORT,
                               "-o", "spool-directory=%s" % d["lprint"],
                               "-o", "server-options=none"]
        self.printer_application_on()
        for queue, (driver, _, port) in PRINTERS.items():
            self._lprint("add", "-d", queue.lower(), "-v", "socket://127.0.0.1:%d" % port,
                         "-m", driver)
        self.socket = os.path.join(self.root, "cups.sock")
        with open(os.path.join(d["etc"], "cups-files.conf"), "w") as f:
            f.write("ServerRoot %s\nRequestRoot %s\nCacheDir %s\nStateDir %s\nTempDir %s\n"
                    "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                    "AccessLog %s/access_log\nErrorLog %s/error_log\nPageLog %s/page_log\n"
                    "Sandboxing Relaxed\nPrintcap %s/printcap\n"
                    % (d["etc"], d["spool"], d["cache"], d["state"], d["tmp"],
                       d["log"], d["log"], d["log"], self.root))
        with open(os.path.join(d["etc"], "cupsd.conf"), "w") as f:
            f.write("Listen %s\nLogLevel info\nBrowsing No\nWebInterface No\n"
                    "DefaultAuthType None\nJobRetryInterval 2\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                    "</Policy>\n" % self.socket)
        self.cups_log = d["log"]
        self._spawn([CUPSD, "-f", "-c", os.path.join(d["etc"], "cupsd.conf"),
                     "-s", os.path.join(d["etc"], "cups-files.conf")])
        if not _wait(lambda: os.path.exists(self.socket), 15):
            raise ChainUnavailable("cupsd did not start")
        for queue in PRINTERS:
            self.admin("-p", queue, "-E", "-v",
                       "ipp://localhost:%d/ipp/print/%s" % (LPRINT_PORT, queue.lower()),
                       "-m", "everywhere")
        self.admin("-d", "Label203")
        return self

    def printer_application_on(self):
        """Starts LPrint (its printers come back from its state file)."""
        self.lprint = self._spawn(self.lprint_command, env=self.lprint_env)
        # (The command line starts a server of its own when none answers: it
        # is asked only once this one listens.)
        if not _wait(lambda: _listens(LPRINT_PORT), 20):
            raise ChainUnavailable("lprint server did not start: %s" % self.lprint_log())

    def printer_application_off(self):
        """Ends LPrint: to CUPS, every label printer is off."""
        os.killpg(self.lprint.pid, signal.SIGTERM)
        self.lprint.wait(timeout=20)
        self.processes.remove(self.lprint)

    def _spawn(self, command, env=None):
        log = open(os.path.join(self.root, "log", os.path.basename(command[0]) + ".out"), "ab")
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=env,
                                   start_new_session=True)
        self.processes.append(process)
        return process

    def _lprint(self, *args, check=True):
        done = subprocess.run([LPRINT] + list(args), capture_output=True, text=True,
                              timeout=30, env=self.lprint_env)
        if check and done.returncode != 0:
            raise ChainUnavailable("lprint %s: %s %s" % (" ".join(args), done.stdout,
                                                         done.stderr))
        return done

    def admin(self, *args):
        # A scheduler just started may refuse the first changes for a moment.
        for _ in range(20):
            done = subprocess.run([LPADMIN, "-h", self.socket] + list(args),
                                  capture_output=True, text=True, timeout=60)
            if done.returncode == 0:
                return
            time.sleep(0.5)
        if done.returncode != 0:
            raise ChainUnavailable("lpadmin %s: %s" % (" ".join(args), done.stderr.strip()))

    def command(self, program, *args):
        return subprocess.run([program, "-h", self.socket] + list(args), check=True,
                              capture_output=True, text=True, timeout=20).stdout

    def load_media(self, queue, media):
        """Tells LPrint which labels are loaded in `queue`'s printer."""
        self._lprint("modify", "-d", queue.lower(), "-o", "media-ready=" + media)

    def env(self):
        return {"CUPS_SERVER": self.socket}

    def lprint_log(self):
        path = os.path.join(self.root, "log", "lprint.log")
        return open(path, errors="replace").read()[-3000:] if os.path.exists(path) else ""

    def error_log(self):
        path = os.path.join(self.cups_log, "error_log")
        return open(path, errors="replace").read()[-3000:] if os.path.exists(path) else ""

    def stop(self):
        for printer in self.printers.values():
            printer.off()
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except OSError:
                pass
            process.wait(timeout=10)
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)


def decode_zpl(data):
    """The first graphic of a ZPL job (~DG, as LPrint writes it) as rows of
    bits: (width in dots, list of rows, each a list of 0/1), with the label
    commands seen (^PW, ^LL, ^PQ values)."""
    text = data.decode("latin-1")
    header = re.search(r"~DG[^,]*,(\d+),(\d+),", text)
    if header is None:
        raise AssertionError("no ~DG graphic in the job")
    total, per_row = int(header.group(1)), int(header.group(2))
    body = text[header.end():]
    end = re.search(r"[\^~]", body)
    body = body[:end.start()] if end else body
    hex_per_row = per_row * 2
    rows, row = [], ""
    count = 0
    for ch in body:
        if ch in "\r\n":
            continue
        if "G" <= ch <= "Y":
            count += ord(ch) - ord("F")
        elif "g" <= ch <= "z":
            count += (ord(ch) - ord("f")) * 20
        elif ch == ",":
            row += "0" * (hex_per_row - len(row))
        elif ch == "!":
            row += "F" * (hex_per_row - len(row))
        elif ch == ":":
            rows.append(rows[-1] if rows else "0" * hex_per_row)
            continue
        else:
            row += ch * max(1, count)
            count = 0
        if len(row) >= hex_per_row:
            rows.append(row[:hex_per_row])
            row = ""
    bits = []
    for hex_row in rows:
        value = int(hex_row, 16)
        bits.append([(value >> (4 * hex_per_row - 1 - i)) & 1 for i in range(4 * hex_per_row)])
    commands = {name: int(value) for name, value in re.findall(r"\^(PW|LL)(\d+)", text)}
    copies = re.search(r"\^PQ(\d+)", text)
    commands["PQ"] = int(copies.group(1)) if copies else 1
    assert len(rows) * per_row == total, (len(rows), per_row, total)
    return per_row * 8, bits, commands
