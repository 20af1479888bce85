#!/usr/bin/python3
"""A file to drag, as a file manager shows one: a GTK window at X, Y holding
one item that offers FILE's URI as text/uri-list when dragged (GTK's own
drag and drop over X, as the usual Linux file managers do).

Usage: drag_source.py FILE X Y
Prints "ready" once the window is on the screen; then, for each drag,
"dragging", "failed N" when no target took it (GtkDragResult), and "ended".
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    uri = GLib.filename_to_uri(path, None)
    window = Gtk.Window(title="Drag source")
    window.set_default_size(160, 80)
    window.move(x, y)
    item = Gtk.EventBox()
    item.add(Gtk.Label(label=GLib.path_get_basename(path)))
    item.drag_source_set(
        Gdk.ModifierType.BUTTON1_MASK,
        [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
        Gdk.DragAction.COPY,
    )
    item.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris([uri]))

    item.connect("drag-begin", lambda *_: print("dragging", flush=True))
    item.connect("drag-failed", lambda _w, _c, result: print("failed", int(result), flush=True))
    item.connect("drag-end", lambda *_: print("ended", flush=True))
    window.add(item)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
