"""Web pages in a real browser: Debian's Chromium, headless, driven by
playwright-core (tests/browser/drive.mjs), against the real server, with pages
served by the test from an allowed, an unlisted and a denied origin, and from
two public https origins (names of their own with a throw-away certificate;
Chromium told that their address is public, so that its Local Network Access
rules apply), one of them allowed. Requests that pages make without Origin (tags, navigations, forms)
from a page that is not allowed run nothing; the allowed page's calls work;
quillbox.js reports each of its states."""
import base64
import http.server
import json
import os
import re
import shutil
import sqlite3
import ssl
import subprocess
import threading

import pytest

from conftest import OK, exchange, free_port

HERE = os.path.dirname(os.path.abspath(__file__))
BROWSER_DIR = os.path.join(HERE, "..", "browser")
MODULE = os.path.join(HERE, "..", "..", "web", "quillbox.js")
CHROMIUM = os.environ.get("QUILLBOX_CHROMIUM", "/usr/bin/chromium")
NO_CUPS = "/nonexistent/cups.sock"

# The requests a page makes without asking for an answer, each sending the
# usage-log marker M to the server S.
ATTACKS = {
    "img": '<img src="{S}/dbAccess/LOG@p={M}&t=1">',
    "script": '<script src="{S}/dbAccess/LOG@p={M}&t=1"></script>',
    "link": '<link rel="stylesheet" href="{S}/dbAccess/LOG@p={M}&t=1">',
    "navigation": ('<a id="go" href="{S}/dbAccess/LOG@p={M}&t=1">go</a>'
                   '<script>setTimeout(() => document.getElementById("go").click(), 50)</script>'),
    "form GET": ('<form action="{S}/dbAccess/LOG@p={M}&t=1" method="get">'
                 '<input name="x" value="1"></form>'
                 '<script>setTimeout(() => document.forms[0].submit(), 50)</script>'),
}


def npm_installed():
    """playwright-core as tests/browser/package-lock.json pins it, installed
    once (npm ci) and reused offline afterwards."""
    marker = os.path.join(BROWSER_DIR, "node_modules", "playwright-core", "package.json")
    if not os.path.exists(marker):
        run = subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=BROWSER_DIR,
                             capture_output=True, text=True, timeout=300)
        assert run.returncode == 0, run.stdout + run.stderr
    return marker


def certificate(folder):
    """A throw-away certificate for the public names: (cert, key, SPKI hash)."""
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=labels.test",
                    "-addext", "subjectAltName=DNS:*.labels.test"],
                   check=True, capture_output=True, timeout=60)
    public_key = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"],
                                check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=public_key,
                         check=True, capture_output=True).stdout
    import hashlib
    return cert, key, base64.b64encode(hashlib.sha256(der).digest()).decode()


class Pages:
    """Serves the case pages (text/html) and quillbox.js on one origin."""

    def __init__(self, pages, tls=None):
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                name = self.path.split("?")[0].lstrip("/")
                if name == "quillbox.js":
                    body, kind = open(MODULE, "rb").read(), "text/javascript"
                elif name in outer.pages:
                    body, kind = outer.pages[name].encode(), "text/html; charset=utf-8"
                else:
                    body, kind = b"", "text/plain"
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.pages = pages
        self.port = free_port()
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def script_page(body):
    """A page whose module sets window.testResult to the value of `body` (the
    body of an async function that may use the module's exports)."""
    return ('<!doctype html><script type="module">\n'
            'import * as qb from "./quillbox.js";\n'
            'window.testResult = (async () => {\n%s\n})().catch((e) => ({ thrown: e.name, '
            'status: e.status, reason: e.reason, state: e.state }));\n</script>' % body)


def usage_markers(server):
    db = sqlite3.connect(server.data_home / "jp.co.tavrim.Pelloran.V3" / "data" / "qkprint.db")
    try:
        return sorted(row[0] for row in db.execute("SELECT event_contents3 FROM logs"))
    finally:
        db.close()


def drive(tmp_path, args, cases):
    plan = tmp_path / "plan.json"
    plan.write_text(json.dumps({"args": args, "cases": cases}))
    run = subprocess.run(["node", os.path.join(BROWSER_DIR, "drive.mjs"), str(plan)],
                         capture_output=True, text=True, timeout=300,
                         env=dict(os.environ, QUILLBOX_CHROMIUM=CHROMIUM))
    assert run.returncode == 0, run.stdout + run.stderr
    return {entry["name"]: entry["result"] for entry in json.loads(run.stdout.splitlines()[-1])}


def test_pages_in_chromium(server, tmp_path, monkeypatch):
    assert shutil.which("node") and os.path.exists(CHROMIUM), \
        "scripts/setup installs chromium and nodejs"
    npm_installed()
    monkeypatch.setenv("CUPS_SERVER", NO_CUPS)
    pages = {}
    cert, key, spki = certificate(tmp_path)
    origins = {
        "allowed": Pages(pages),
        "unlisted": Pages(pages),
        "denied": Pages(pages),
        "public allowed": Pages(pages, tls=(cert, key)),
        "public unlisted": Pages(pages, tls=(cert, key)),
    }
    try:
        # The public pages have names of their own, which Chromium is told
        # are at 127.0.0.1, a public address for their ports.
        url = {name: ("https://%s.labels.test:%d" % (name.split()[1], pages_server.port)
                      if name.startswith("public") else
                      "http://localhost:%d" % pages_server.port)
               for name, pages_server in origins.items()}
        nowhere = "http://127.0.0.1:%d" % free_port()
        S = "http://127.0.0.1:%d" % server.port
        server.config_file.write_text(
            "[Server]\nport=%d\nallowedOrigins=%s %s\ndeniedOrigins=%s\n"
            % (server.port, url["allowed"], url["public allowed"], url["denied"]))
        server.start()
        assert exchange(server.port, b"GET /dbAccess/DB_URL HTTP/1.1\r\n\r\n").startswith(OK)
        data = server.data_home / "jp.co.tavrim.Pelloran.V3" / "data"
        (data / "template").mkdir(exist_ok=True)
        (data / "template" / "t1.qx3").write_bytes(b"\x00\xffAb")
        args = ["--host-resolver-rules=MAP *.labels.test 127.0.0.1",
                "--ip-address-space-overrides=127.0.0.1:%d=public,127.0.0.1:%d=public"
                % (origins["public allowed"].port, origins["public unlisted"].port),
                "--ignore-certificate-errors-spki-list=" + spki]
        granted = lambda name: {"origin": url[name], "state": "granted"}  # noqa: E731

        # Every kind of request without Origin, from every page.
        cases, expected = [], {}
        for origin in origins:
            for kind, tag in ATTACKS.items():
                marker = "%s-%s" % (origin.replace(" ", "_"), kind.replace(" ", "_"))
                pages[marker] = "<!doctype html>" + tag.format(S=S, M=marker)
                case = {"name": marker, "url": "%s/%s" % (url[origin], marker),
                        "watch": "/dbAccess/LOG@p=" + marker}
                if origin.startswith("public"):
                    # The browser lets it through: the server must judge it.
                    case["permission"] = granted(origin)
                cases.append(case)
                expected[marker] = {
                    "allowed": "200",
                    "unlisted": "403 not-allowed",
                    "denied": "403 denied",
                    # An https page's tags send no Referer to an http server.
                    "public allowed": "403 unknown-origin",
                    "public unlisted": "403 unknown-origin",
                }[origin]

        # The allowed page's calls, the server's own files, and quillbox.js.
        calls = {
            "calls of the allowed page": ("allowed", None, r"""
                const S = "%s";
                const get = async (path) => { const a = await fetch(S + path);
                  return [a.status, await a.text()]; };
                const form = await fetch(S + "/dbAccess/LOG@p=allowed_fetch&t=1",
                                         { method: "POST", body: "a=b" });
                return { imgUrl: await get("/dbAccess/IMG_URL"),
                         log: form.status,
                         ownTemplateData: await get("/dbAccess/TEMPLATE_DATA@qkprint.db"),
                         ownSvgData: await get("/dbAccess/SVG_DATA@qkprint.db"),
                         versionFile: await get("/dbAccess/TEMPLATE_DATA@verFile_DB.txt"),
                         template: await get("/dbAccess/TEMPLATE_DATA@template/t1.qx3"),
                         failure: await fetch(S + "/nothing").then((a) =>
                           [a.status, a.headers.get("X-Quillbox-Error")]),
                         picture: Array.from(new Uint8Array(await (await fetch(
                           await qb.pictureUrl("template/t1.qx3", { server: S }))).arrayBuffer())) };
                """ % S),
            "ready": ("allowed", None, 'return await qb.connect({ server: "%s" });' % S),
            "not running": ("allowed", None,
                            'return await qb.connect({ server: "%s" });' % nowhere),
            "not allowed: denied": ("denied", None,
                                    'return await qb.connect({ server: "%s" });' % S),
            "not allowed: unlisted": ("unlisted", None,
                                      'return await qb.connect({ server: "%s" });' % S),
            "permission denied": ("public allowed", "denied",
                                  'return await qb.connect({ server: "%s" });' % S),
            "permission needed": ("public allowed", "prompt",
                                  'return await qb.connect({ server: "%s", promptWaitMs: 1500 });'
                                  % S),
            "allowed after the prompt": ("public allowed", "prompt",
                                         'return await qb.connect({ server: "%s" });' % S),
            "print": ("allowed", None, """
                const pages = [1, 2].map((n) => { const c = document.createElement("canvas");
                  c.width = 40; c.height = 20; c.getContext("2d").fillRect(0, 0, 10 * n, 10);
                  return c; });
                const outcome = await qb.print(pages, { width: 90, height: 50 },
                                               { server: "%s", pollMs: 200 });
                return { state: outcome.state, pages: outcome.pages,
                         final: qb.FINAL_PRINT_STATES.includes(outcome.state) };""" % S),
            "refused print": ("denied", None,
                              'return await qb.print(["data:image/png;base64,AAAA"], '
                              '{ width: 10, height: 10 }, { server: "%s" });' % S),
            "failed print": ("allowed", None,
                             'return await qb.print(["data:image/png;base64,AAAA"], '
                             '{ width: 10, height: 10 }, { server: "%s" });' % S),
        }
        for name, (origin, permission, body) in calls.items():
            key = "call-" + name.replace(" ", "_").replace(":", "")
            pages[key] = script_page(body)
            case = {"name": name, "url": "%s/%s" % (url[origin], key)}
            if permission:
                case["permission"] = {"origin": url[origin], "state": permission}
            elif origin.startswith("public"):
                case["permission"] = granted(origin)
            if name == "allowed after the prompt":
                case["grantAfterMs"] = 1000
            cases.append(case)

        seen = drive(tmp_path, args, cases)
        # What the server answered each, from its request log (the browser
        # does not always hand a refused answer on).
        log = server.log()
        answered = {}
        for marker in expected:
            assert "error" not in seen[marker] or seen[marker]["error"].startswith("net::"), \
                (marker, seen[marker])
            lines = re.findall(r"debug: GET /dbAccess/LOG@p=%s&t=1 (\d+(?: [a-z-]+)?) \d+ bytes"
                               % re.escape(marker), log)
            answered[marker] = lines
        assert answered == {marker: [answer] for marker, answer in expected.items()}
        assert seen["calls of the allowed page"] == {
            "imgUrl": [200, ""], "log": 200, "ownTemplateData": [200, ""],
            "ownSvgData": [200, ""], "versionFile": [200, ""], "template": [200, "00ff4162"],
            "failure": [500, "no-route"], "picture": [0, 255, 65, 98]}
        assert {name: seen[name] for name in (
            "ready", "not running", "not allowed: denied", "not allowed: unlisted",
            "permission denied", "permission needed", "allowed after the prompt")} == {
            "ready": "ready", "not running": "not running",
            "not allowed: denied": "not allowed by the user",
            "not allowed: unlisted": "not allowed by the user",
            "permission denied": "permission denied", "permission needed": "permission needed",
            "allowed after the prompt": "ready"}
        assert seen["print"] == {"state": "failed", "pages": 2, "final": True}
        assert seen["refused print"] == {"thrown": "RefusedError", "status": 403,
                                         "reason": "denied", "state": "not allowed by the user"}
        assert seen["failed print"] == {"thrown": "ServerError", "status": 500,
                                        "reason": "bad-image", "state": ""}
        # Only the allowed page's requests reached the usage log.
        assert usage_markers(server) == sorted(
            ["allowed_fetch"] + ["allowed-" + kind.replace(" ", "_") for kind in ATTACKS])
        # Each refusal is logged where the user can act on it.
        assert "made without fetch() (Sec-Fetch-Site: cross-site, Sec-Fetch-Mode: no-cors, " \
               "Sec-Fetch-Dest: image): listed in [Server] deniedOrigins" in log
        assert "refused a request that a page made without naming its origin" in log
    finally:
        for pages_server in origins.values():
            pages_server.stop()
