"""What a desktop user sees at a glance, on a laptop-sized screen (an X
display of 1280 x 720 with a window manager, a session bus, a tray host and a
stand-in notification service): a failed update shown as failed with its
reason in the window, the tray and a notification; the whole status window
within the screen in English and Japanese; the tray following the printers
as they change (a private scheduler whose events reach the server over a
private system bus); "Open log" with no application to open the file."""
import os
import re
import shutil
import stat
import subprocess
import tempfile

import pytest

from conftest import LEAKS, started, wait_for
from cups_sandbox import QUEUE, CupsSandbox, CupsUnavailable
from desktop_session import Accessible, DesktopSession, SessionUnavailable
from notification_service import NotificationService, ServiceUnavailable
from x_display import DisplayUnavailable, XDisplay, stop_groups

TITLE = "Quillbox label server"
SCREEN = (1280, 720)


@pytest.fixture(scope="module")
def desktop():
    for display in started(XDisplay("%dx%d" % SCREEN), DisplayUnavailable, "no X display"):
        yield from started(DesktopSession(display), SessionUnavailable, "no desktop session")


@pytest.fixture(scope="module")
def tree(desktop):
    try:
        return Accessible()
    except ImportError as reason:
        pytest.skip("no pyatspi: %s" % reason)


@pytest.fixture(scope="module")
def notices(desktop):
    yield from started(NotificationService(desktop.address), ServiceUnavailable,
                       "no notification service")


def put_on(server, desktop, monkeypatch, lang=None, **extra):
    env = server.env

    def on_desktop():
        values = {k: v for k, v in env().items()
                  if k not in ("QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL", "LC_MESSAGES")}
        values.update(desktop.env(), LSAN_OPTIONS="suppressions=" + LEAKS, **extra)
        if lang:
            values["LANG"] = lang
        return values

    monkeypatch.setattr(server, "env", on_desktop)
    return server


def badge(desktop, icon):
    """The colour of the tray icon's badge as the screen shows it: "red",
    "green", "blue" or None."""
    counts = {"red": 0, "green": 0, "blue": 0}
    for row in desktop.display.screen(icon):
        for i in range(0, len(row), 4):
            blue, green, red = row[i], row[i + 1], row[i + 2]
            if red > 170 and green < 90 and blue < 90:
                counts["red"] += 1
            elif green > 120 and red < 90 and blue < 110:
                counts["green"] += 1
            elif blue > 170 and red < 80 and green < 150:
                counts["blue"] += 1
    colour = max(counts, key=counts.get)
    return colour if counts[colour] > 10 else None


def docked_icon(desktop, before, server):
    assert wait_for(lambda: set(desktop.docked_icons()) - before, 30), server.log()
    return sorted(set(desktop.docked_icons()) - before)[0]


REASON = "no catalogue server is configured; set [Catalogue] url"
REASON_JA = "カタログサーバーが設定されていません。[Catalogue] url を設定してください"

# (LANG, window title, Update now, the last update's ending, the notification)
FAILED_UPDATE = [
    pytest.param(None, TITLE, "Update now", "update run: not run: failed: " + REASON,
                 ("Catalogue not updated", "The catalogue update failed: " + REASON),
                 id="English"),
    pytest.param("ja_JP.UTF-8", "Quillbox ラベルサーバー", "今すぐ更新",
                 "更新: 実行されませんでした: 失敗: " + REASON_JA,
                 ("カタログは更新されませんでした", "カタログの更新に失敗しました: " + REASON_JA),
                 id="Japanese"),
]


@pytest.mark.parametrize("lang, title, update, shown, notice", FAILED_UPDATE)
def test_an_update_without_a_catalogue_server_is_shown_as_failed(desktop, tree, notices, server,
                                                                  monkeypatch, lang, title,
                                                                  update, shown, notice):
    put_on(server, desktop, monkeypatch, lang=lang)
    before = set(desktop.docked_icons())
    server.start("--show", catalogue_flag=False)
    icon = docked_icon(desktop, before, server)
    assert wait_for(lambda: badge(desktop, icon) == "green", 30)
    assert tree.wait_for(None, title), server.log()
    button = tree.wait_for("push button", update)
    assert button, server.log()
    seen = len(notices.shown())
    tree.press(button)

    # In the window, in the desktop's language, and marked.
    assert tree.wait_for("label", lambda name: name.endswith(shown), timeout=30), server.log()
    # The tray turns red by itself, and the desktop is told why.
    assert wait_for(lambda: badge(desktop, icon) == "red", 30), server.log()
    assert wait_for(lambda: len(notices.shown()) > seen, 30), server.log()
    assert (notices.shown()[-1]["summary"], notices.shown()[-1]["body"]) == notice
    # One line in the log, nothing asked of any server.
    lines = [line for line in server.log().splitlines() if "error:" in line]
    assert lines == ["quillbox-server: error: update run: not run (failed: %s)" % REASON], \
        server.log()
    status = server.run("--status", timeout=60).stdout.decode()
    assert "  - the last update run failed: %s\n" % REASON in status, status


# (LANG, window title, every button of the window, the catalogue server's row)
LANGUAGES = [
    pytest.param(None, TITLE, ["Update now", "Forget printer", "Remove site",
                               "Switch allow/deny", "Open log", "Quit"],
                 "http://127.0.0.1:9, not asked yet", id="English"),
    pytest.param("ja_JP.UTF-8", "Quillbox ラベルサーバー",
                 ["今すぐ更新", "プリンターを忘れる", "サイトを削除", "許可/拒否を切り替え",
                  "ログを開く", "終了"], "http://127.0.0.1:9、まだ問い合わせていません",
                 id="Japanese"),
]


def minimum_size(desktop, window):
    """The least size the window lets the window manager give it."""
    hints = subprocess.run(["xprop", "-id", window, "WM_NORMAL_HINTS"],
                           env=dict(os.environ, **desktop.display.env()), capture_output=True,
                           text=True, timeout=20).stdout
    found = re.search(r"program specified minimum size: (\d+) by (\d+)", hints)
    return tuple(map(int, found.groups())) if found else (0, 0)


@pytest.mark.parametrize("lang, title, buttons, catalogue_server", LANGUAGES)
def test_the_whole_window_is_on_a_laptop_screen(desktop, tree, server, monkeypatch, lang, title,
                                                buttons, catalogue_server):
    put_on(server, desktop, monkeypatch, lang=lang)
    with open(server.config_file, "a") as config:
        # Rows in every table, as a user's window has them.
        config.write("allowedOrigins=https://a.example https://b.example\n"
                     "deniedOrigins=https://c.example\n[Print]\n100x50mm=Label\n62x29mm=Other\n")
    server.start("--show")
    assert tree.wait_for(None, title), server.log()
    window = desktop.display.wait_for_window(lambda name: name == title, 30)[0]
    assert minimum_size(desktop, window)[1] <= 600, minimum_size(desktop, window)
    for name in buttons:
        assert tree.wait_for("push button", name, timeout=10), (name, server.log())
    shown = tree.find_all(tree.application(), "push button", showing=False)
    assert sorted(node.name for node in shown) == sorted(buttons)
    for node in shown:
        box = node.queryComponent().getExtents(tree.pyatspi.DESKTOP_COORDS)
        assert (box.x >= 0 and box.y >= 0 and box.x + box.width <= SCREEN[0]
                and box.y + box.height <= SCREEN[1]), (node.name, box.x, box.y, box.width,
                                                       box.height)
    # The catalogue server and whether it answered are part of it.
    assert tree.wait_for("label", catalogue_server, timeout=10), server.log()


def test_open_log_without_an_application_shows_the_path(desktop, tree, server, monkeypatch,
                                                        tmp_path):
    # The desktop's handler for text needs a terminal there is not: xdg-open
    # says so with its exit status 4.
    tools = tmp_path / "bin"
    tools.mkdir()
    opener = tools / "xdg-open"
    opener.write_text("#!/bin/sh\necho 'no terminal for the text editor' >&2\nexit 4\n")
    opener.chmod(opener.stat().st_mode | stat.S_IXUSR)
    put_on(server, desktop, monkeypatch, PATH="%s:%s" % (tools, os.environ["PATH"]))
    server.start("--show")
    assert tree.wait_for(None, TITLE), server.log()
    tree.press(tree.wait_for("push button", "Open log"))

    log_file = server.home / ".local" / "state" / "Tavrim" / "Quillbox" / "quillbox-server.log"
    path = tree.wait_for("text", "Log file path", timeout=30)
    assert path, server.log()
    assert path.queryText().getText(0, -1) == str(log_file)
    assert wait_for(lambda: "warning: status window: no application opened the log %s: "
                    "xdg-open exited with 4 (no terminal for the text editor); its path is "
                    "shown instead" % log_file in server.log(), 10), server.log()
    tree.press(tree.wait_for("push button", "Copy path"))
    assert tree.wait_for("push button", "Path copied", timeout=10)


SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""


class SystemBus:
    """A private system bus that any user may join (the scheduler's
    notifier runs as lp), standing in for the machine's."""

    def start(self):
        self.root = tempfile.mkdtemp(prefix="quillbox-system-bus-")
        os.chmod(self.root, 0o755)
        socket = os.path.join(self.root, "bus")
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as f:
            f.write(SYSTEM_BUS_CONFIG % socket)
        self.proc = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                      "--nopidfile"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        if not wait_for(lambda: os.path.exists(socket) or self.proc.poll() is not None, 20) \
                or self.proc.poll() is not None:
            self.stop()
            raise SessionUnavailable("the private system bus did not start")
        os.chmod(socket, 0o777)
        self.address = "unix:path=" + socket
        return self

    def stop(self):
        stop_groups(self.proc)
        shutil.rmtree(self.root, ignore_errors=True)


@pytest.fixture
def printers():
    """A private CUPS scheduler whose D-Bus notifier speaks on a private
    system bus."""
    for bus in started(SystemBus(), SessionUnavailable, "no private system bus"):
        environment = {"DBUS_SYSTEM_BUS_ADDRESS": bus.address}
        for cups in started(CupsSandbox(environment), CupsUnavailable,
                            "no private CUPS scheduler"):
            yield cups, bus


def test_the_tray_follows_a_queue_stopped_and_started_again(desktop, printers, server,
                                                             monkeypatch):
    cups, bus = printers
    put_on(server, desktop, monkeypatch, DBUS_SYSTEM_BUS_ADDRESS=bus.address, **cups.env())
    before = set(desktop.docked_icons())
    server.start()
    icon = docked_icon(desktop, before, server)
    assert wait_for(lambda: "following the print queues' changes (CUPS subscription"
                    in server.log(), 30), server.log()
    assert wait_for(lambda: badge(desktop, icon) == "green", 30), server.log()
    # Nobody opens the menu or the window: the scheduler's events alone turn
    # the icon red and back.
    for command, colour in (("cupsdisable", "red"), ("cupsenable", "green")):
        subprocess.run([command, "-h", cups.socket, QUEUE], check=True, timeout=20)
        assert wait_for(lambda: badge(desktop, icon) == colour, 30), (command, server.log())
