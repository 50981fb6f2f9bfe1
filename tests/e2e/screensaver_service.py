#!/usr/bin/python3
"""A stand-in for the desktop's screensaver on a D-Bus session bus: it owns
org.freedesktop.ScreenSaver, answers Inhibit and UnInhibit as the desktop's
would, and writes each call as one line to standard output, "inhibit NAME
REASON COOKIE" or "uninhibit COOKIE". Prints "ready" once it owns the name.

    screensaver_service.py   (with DBUS_SESSION_BUS_ADDRESS set)
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.cookie = 0

    @dbus.service.method(NAME, in_signature="ss", out_signature="u")
    def Inhibit(self, name, reason):  # noqa: N802 - D-Bus's name
        self.cookie += 1
        print("inhibit %s|%s|%d" % (name, reason, self.cookie), flush=True)
        return self.cookie

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def UnInhibit(self, cookie):  # noqa: N802 - D-Bus's name
        print("uninhibit %d" % cookie, flush=True)

    @dbus.service.method(NAME, in_signature="", out_signature="")
    def SimulateUserActivity(self):  # noqa: N802 - D-Bus's name
        print("activity", flush=True)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    service = ScreenSaver(bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    sys.exit(main())
