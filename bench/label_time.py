#!/usr/bin/env python3
"""How long a 100 x 50 mm label takes from the page's print/init to the first
byte at a label printer, split into the server's own part (print/init to the
job handed to CUPS, seen as the session leaving "waiting") and the
spooler's (CUPS filters, the driverless queue, LPrint, to the first byte on
the printer's port). Runs the label printer chain of the end-to-end tests in
a private namespace (root).

    sudo bench/label_time.py [SERVER_BINARY] [LABELS]

Prints the median and the 95th percentile of each part per resolution."""
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))

from label_printers import LabelChain, PRINTERS, enter_private_namespace  # noqa: E402
from harness import exchange, free_port, wait_for, accepts  # noqa: E402
from pngfile import png  # noqa: E402
import base64  # noqa: E402
import tempfile  # noqa: E402


def post(port, target, body):
    return exchange(port, b"POST %s HTTP/1.1\r\nContent-Length: %d\r\n\r\n%s"
                    % (target, len(body), body))


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build",
                                                                 "quillbox-server")
    labels = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    enter_private_namespace()
    chain = LabelChain().start()
    home = tempfile.mkdtemp(prefix="quillbox-label-bench-")
    port = free_port()
    config = os.path.join(home, ".config", "Tavrim")
    os.makedirs(config)
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    image = b"data:image/png;base64," + base64.b64encode(
        png(800, 400, lambda x, y: (0, 0, 0, 255) if (x < 8 or y < 8 or x > 791 or y > 391
                                                    or (72 <= x < 152 and 32 <= y < 112))
            else (255, 255, 255, 255)))
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=runtime,
               **chain.env())
    try:
        for queue in sorted(PRINTERS):
            session = 0  # identifiers count from 0 in each server run
            chain.load_media(queue, "custom_100x50mm_100x50mm")
            with open(os.path.join(config, "Quillbox.conf"), "w") as f:
                f.write("[Server]\nport=%d\n[Print]\n100x50mm=%s\n" % (port, queue))
            server = subprocess.Popen([binary, "--catalogue-url", "http://127.0.0.1:9"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                assert wait_for(lambda: accepts(port), 10)
                raw = chain.printers[queue]
                own, spooler, total = [], [], []
                for _ in range(labels):
                    before = raw.job_count()
                    start = time.monotonic()
                    sid = str(session).encode()
                    post(port, b"/print/init", b"width=100&height=50&orientation=0&printCopies=1")
                    post(port, b"/print/add", b"id=" + sid + b"&img=" + image)
                    post(port, b"/print/end", b"id=" + sid)
                    while True:
                        answer = post(port, b"/print/status", b"id=" + sid)
                        state = json.loads(answer.split(b"\r\n\r\n", 1)[1])["state"]
                        if state not in ("open", "waiting"):
                            break
                        time.sleep(0.002)
                    handed = time.monotonic()
                    assert raw.wait_for_job(before + 1, 60), "no label arrived"
                    arrived = raw.arrivals[before]
                    own.append(handed - start)
                    spooler.append(arrived - handed)
                    total.append(arrived - start)
                    session += 1
            finally:
                server.terminate()
                server.wait(timeout=30)
            _, dpi, _ = PRINTERS[queue]

            def figures(values):
                values = sorted(values)
                p95 = values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]
                return "median %6.1f ms, p95 %6.1f ms" % (statistics.median(values) * 1000,
                                                         p95 * 1000)
            print("100 x 50 mm at %d dpi, %d labels one after another" % (dpi, labels))
            print("  server  (print/init to job handed to CUPS): " + figures(own))
            print("  spooler (handed to CUPS to first byte):     " + figures(spooler))
            print("  total   (print/init to first byte):         " + figures(total))
            print("  server's share of the median: %.0f %%"
                  % (100 * statistics.median(own) / statistics.median(total)))
    finally:
        chain.stop()


if __name__ == "__main__":
    main()
