"""The tray icon on a Wayland desktop, where only a StatusNotifierWatcher on
the session bus can take it: a headless weston compositor, a private session
bus, and a stand-in watcher (python3-dbus) that records each item registered
with it and is started after the server, as a panel that starts late is."""
import os
import shutil
import subprocess
import tempfile

import pytest

from conftest import LEAKS, started, wait_for
from x_display import stop_groups

WATCHER = r'''
import sys
import dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
out = sys.argv[1]
IFACE = "org.kde.StatusNotifierWatcher"
# Qt reads the watcher's properties through its introspection data.
INTROSPECTION = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
</node>"""


class Watcher(dbus.service.Object):
    items = []

    @dbus.service.method(IFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        with open(out, "a") as f:
            f.write("%s %s\n" % (service, sender))
        Watcher.items.append(str(service))
        self.StatusNotifierItemRegistered(service)

    @dbus.service.method(IFACE, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(IFACE, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"RegisteredStatusNotifierItems": dbus.Array(Watcher.items, signature="s"),
                "IsStatusNotifierHostRegistered": True, "ProtocolVersion": dbus.Int32(0)}

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return INTROSPECTION


Watcher(bus, "/StatusNotifierWatcher")
name = dbus.service.BusName("org.kde.StatusNotifierWatcher", bus)
GLib.MainLoop().run()
'''


class WaylandUnavailable(Exception):
    pass


class WaylandSession:
    """A headless weston and a session bus of its own."""

    def __init__(self):
        self.weston = self.bus = None
        self.root = None

    def start(self):
        if shutil.which("weston") is None or shutil.which("dbus-daemon") is None:
            raise WaylandUnavailable("weston or dbus-daemon is missing (scripts/setup installs "
                                     "them)")
        self.root = tempfile.mkdtemp(prefix="quillbox-wayland-")
        os.chmod(self.root, 0o700)
        self.socket = os.path.join(self.root, "wayland-quillbox")
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=wayland-quillbox",
             "--idle-time=0"],
            env=dict(os.environ, XDG_RUNTIME_DIR=self.root), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.root, "weston.log"), "wb"), start_new_session=True)
        if not wait_for(lambda: os.path.exists(self.socket) or self.weston.poll() is not None,
                        30) or self.weston.poll() is not None:
            log = open(os.path.join(self.root, "weston.log"), errors="replace").read()[-2000:]
            self.stop()
            raise WaylandUnavailable("weston did not start: " + log)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                    start_new_session=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise WaylandUnavailable("dbus-daemon gave no address")
        return self

    def env(self):
        """A Wayland-only desktop: no X display at all."""
        return {"WAYLAND_DISPLAY": self.socket, "QT_QPA_PLATFORM": "wayland",
                "DBUS_SESSION_BUS_ADDRESS": self.address}

    def start_watcher(self):
        self.registered = os.path.join(self.root, "registered")
        return subprocess.Popen(["/usr/bin/python3", "-c", WATCHER, self.registered],
                                env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                                start_new_session=True)

    def registrations(self):
        if not os.path.exists(self.registered):
            return []
        with open(self.registered) as f:
            return f.read().splitlines()

    def stop(self):
        stop_groups(self.bus, self.weston)
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)


@pytest.fixture
def wayland():
    yield from started(WaylandSession(), WaylandUnavailable, "no headless Wayland session")


def test_a_watcher_started_after_the_server_gets_the_tray_item(wayland, server, monkeypatch):
    # (The server stops before its compositor goes.)
    env = server.env

    def on_wayland():
        values = {k: v for k, v in env().items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
        values.update(wayland.env(), LSAN_OPTIONS="suppressions=" + LEAKS)
        return values

    monkeypatch.setattr(server, "env", on_wayland)
    server.start()
    assert wait_for(lambda: "the desktop has no tray now (no StatusNotifierWatcher on the "
                    "session bus)" in server.log(), 30), server.log()
    assert "headless" not in server.log()

    watcher = wayland.start_watcher()
    try:
        assert wait_for(lambda: wayland.registrations(), 30), server.log()
        # The item is registered under the server's own connection.
        service, sender = wayland.registrations()[0].split()
        assert service in (sender, "org.kde.StatusNotifierItem-%d-1" % server.proc.pid), \
            wayland.registrations()
        assert wait_for(lambda: "tray icon shown: registered with the StatusNotifierWatcher of "
                        "python3 (pid %d, :" % watcher.pid in server.log(), 10), server.log()
        # One item, registered once.
        assert len(wayland.registrations()) == 1, wayland.registrations()
    finally:
        stop_groups(watcher)
