"""Stands in for UDisks on the session bus, and calls one mounted device an SD card."""

import os
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.UDisks2"
DRIVE = "/org/freedesktop/UDisks2/drives/reader"
device, mount_point, uuid, label = sys.argv[1:]
PROPERTIES = {
    f"{NAME}.Block": {"Drive": dbus.ObjectPath(DRIVE), "IdUUID": uuid, "IdLabel": label},
    f"{NAME}.Drive": {"ConnectionBus": "usb", "MediaRemovable": True},
}


class Device(dbus.service.Object):
    @dbus.service.method(dbus.PROPERTIES_IFACE, "s", "a{sv}")
    def GetAll(self, interface):
        return PROPERTIES[interface]

    @dbus.service.method(f"{NAME}.Filesystem", "a{sv}")
    def Unmount(self, _options):
        for point in mounted_at() or [mount_point]:
            if subprocess.run(["umount", point]).returncode != 0:
                raise dbus.DBusException("target is busy", name=f"{NAME}.Error.DeviceBusy")


def mounted_at():
    """Wherever the device is mounted now, as a camera over USB mounts it at a place of its own."""
    with open("/proc/self/mounts") as mounts:
        return [line.split()[1] for line in mounts if line.split()[0] == device]


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName(NAME, bus)
block = Device(bus, f"/org/freedesktop/UDisks2/block_devices/{os.path.basename(device)}")
drive = Device(bus, DRIVE)
print("ready", flush=True)
GLib.MainLoop().run()
