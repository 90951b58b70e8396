"""A private D-Bus session bus with a stand-in desktop notification service:
every Notify call it takes is appended to a file as one JSON line
({"app": ..., "summary": ..., "body": ...}), so that a test sees exactly what
the user would have been shown. A silent service (`NotificationService(
answers=False)`) takes every Notify call the same way and never answers it,
as a hung notification daemon would; with `watcher=True` it also stands for
a tray host's StatusNotifierWatcher that takes every call (an icon's
registration, a property read, its introspection) the same way, listed by `.watcher_calls()`."""
import json
import os
import subprocess
import tempfile
import time

SERVICE = r'''
import json, sys
import dbus, dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.Notifications", bus)
out = sys.argv[1]
answers = sys.argv[2] == "answers"
watcher = sys.argv[3] == "watcher"

class Notifications(dbus.service.Object):
    count = 0

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i",
                         out_signature="u", async_callbacks=("reply", "error"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, reply,
               error):
        with open(out, "a") as f:
            f.write(json.dumps({"app": str(app), "summary": str(summary),
                                "body": str(body)}) + "\n")
        Notifications.count += 1
        if answers:
            reply(Notifications.count)

    @dbus.service.method("org.freedesktop.Notifications", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

Notifications(bus, "/org/freedesktop/Notifications")


WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
</interface></node>"""


class Watcher(dbus.service.Object):
    def taken(self, call, reply):
        with open(out + ".watcher", "a") as f:
            f.write(json.dumps(call) + "\n")
        if answers:
            reply()

    @dbus.service.method("org.kde.StatusNotifierWatcher", in_signature="s",
                         async_callbacks=("reply", "error"))
    def RegisterStatusNotifierItem(self, item, reply, error):
        self.taken({"call": "RegisterStatusNotifierItem", "item": str(item)}, reply)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss",
                         out_signature="v", async_callbacks=("reply", "error"))
    def Get(self, interface, name, reply, error):
        self.taken({"call": "Get", "property": str(name)}, lambda: reply(True))

    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s",
                         async_callbacks=("reply", "error"))
    def Introspect(self, reply, error):
        self.taken({"call": "Introspect"}, lambda: reply(WATCHER_XML))


if watcher:
    watcher_name = dbus.service.BusName("org.kde.StatusNotifierWatcher", bus)
    Watcher(bus, "/StatusNotifierWatcher")
open(out + ".ready", "w").close()
GLib.MainLoop().run()
'''


class ServiceUnavailable(Exception):
    pass


class NotificationService:
    def __init__(self, address=None, answers=True, watcher=False):
        """`address`: a session bus that runs already (a desktop session's);
        without one the service gets a bus of its own. `answers`: False takes
        every Notify call and never answers; `watcher`: also stands in for a
        StatusNotifierWatcher."""
        self.answers = answers
        self.watcher = watcher
        self.bus = None
        self.service = None
        self.address = address

    def start(self):
        try:
            import dbus  # noqa: F401  (python3-dbus, installed by scripts/setup)
        except ImportError as error:
            raise ServiceUnavailable(str(error))
        self.root = tempfile.mkdtemp(prefix="quillbox-bus-")
        self.out = os.path.join(self.root, "notifications.jsonl")
        if self.address is None:
            self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                         "--print-address"], stdout=subprocess.PIPE, text=True)
            self.address = self.bus.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise ServiceUnavailable("dbus-daemon gave no address")
        self.service = subprocess.Popen(
            ["/usr/bin/python3", "-c", SERVICE, self.out,
             "answers" if self.answers else "silent",
             "watcher" if self.watcher else "no-watcher"],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address))
        deadline = time.monotonic() + 20
        while not os.path.exists(self.out + ".ready"):
            if time.monotonic() > deadline or self.service.poll() is not None:
                self.stop()
                raise ServiceUnavailable("the notification service did not start")
            time.sleep(0.05)
        return self

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def shown(self):
        """Every notification shown so far, oldest first."""
        if not os.path.exists(self.out):
            return []
        with open(self.out) as f:
            return [json.loads(line) for line in f if line.strip()]

    def watcher_calls(self):
        """Every call the tray host's watcher took so far, oldest first."""
        if not os.path.exists(self.out + ".watcher"):
            return []
        with open(self.out + ".watcher") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        for proc in (self.service, self.bus):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

