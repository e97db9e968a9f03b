"""Offers files for dragging from a small window at a given place, as a file manager would.

    python3 drag.py [--slow SECONDS] X Y PATH...

It prints "ready" once it is shown, and ends when its files have been dropped somewhere. With
--slow it takes that long to hand over the files each time it is asked, as a busy program would.
"""

import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

args = sys.argv[1:]
delay = float(args[1]) if args[0] == "--slow" else 0
args = args[2:] if args[0] == "--slow" else args
x, y = (int(arg) for arg in args[:2])
uris = [GLib.filename_to_uri(path, None) for path in args[2:]]


def hand_over(_widget, _context, data, _info, _time):
    time.sleep(delay)
    data.set_uris(uris)


window = Gtk.Window(title="Files to drag")
window.set_default_size(120, 80)
window.move(x, y)
label = Gtk.EventBox()
label.add(Gtk.Label(label="Drag me"))
window.add(label)
label.drag_source_set(
    Gdk.ModifierType.BUTTON1_MASK,
    [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
    Gdk.DragAction.COPY,
)
label.connect("drag-data-get", hand_over)
label.connect("drag-end", lambda *_: Gtk.main_quit())
window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.idle_add(lambda: print("ready", flush=True) and False)
Gtk.main()
