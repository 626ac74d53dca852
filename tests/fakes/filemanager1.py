#!/usr/bin/python3
# A stand-in for the desktop's file manager on the test's session bus: owns
# org.freedesktop.FileManager1 and appends the URIs of every ShowItems call, one a line, to the
# file named by its only argument. Prints "ready" once the name is owned; runs until SIGTERM.
import signal
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>
"""

log_path = sys.argv[1]
loop = GLib.MainLoop()


def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
    if method == "ShowItems":
        uris, _startup = parameters.unpack()
        with open(log_path, "a", encoding="utf-8") as log:
            for uri in uris:
                log.write(uri + "\n")
    invocation.return_value(None)


def on_bus(connection, _name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/org/freedesktop/FileManager1", info, on_call, None, None)


def on_name(_connection, _name):
    print("ready", flush=True)


def on_lost(_connection, _name):
    print("could not own org.freedesktop.FileManager1", file=sys.stderr, flush=True)
    loop.quit()


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                 Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
