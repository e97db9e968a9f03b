"""Covers the top left of the screen with a window of another program, as one over ours would be.

    python3 cover.py WIDTH HEIGHT

It takes the keyboard once it is shown, then prints its X window id and the display's time, which
is no earlier than that. It ends when it is killed.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402

width, height = (int(arg) for arg in sys.argv[1:3])
window = Gtk.Window(title="Another program")
window.set_default_size(width, height)
window.move(0, 0)
window.connect("destroy", Gtk.main_quit)
window.show_all()


def shown():
    own = window.get_window()
    own.focus(Gdk.CURRENT_TIME)
    print(own.get_xid(), GdkX11.x11_get_server_time(own), flush=True)
    return False


GLib.idle_add(shown)
Gtk.main()
