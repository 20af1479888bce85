#!/usr/bin/python3
# Prints the accessibility tree of the program with process id argv[1], as a
# screen reader reads it over AT-SPI: one line per object, indented by depth,
#   role|name|value|states|labelled-by|description
# (value for objects with a value, states: focused, focusable). Waits up to
# 30 s for the program to appear on the accessibility bus.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def line(node, depth):
    states = node.get_state_set()
    flags = [n for n, s in (("focused", Atspi.StateType.FOCUSED),
                            ("focusable", Atspi.StateType.FOCUSABLE),
                            ("showing", Atspi.StateType.SHOWING)) if states.contains(s)]
    value = node.get_current_value() if "Value" in node.get_interfaces() else None
    labels = []
    for relation in node.get_relation_set() or []:
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            labels += [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
    fields = [node.get_role_name(), node.get_name() or "",
              "%g" % value if value is not None else "",
              ",".join(flags), ",".join(labels),
              (node.get_description() or "").replace("\n", " / ")]
    return "  " * depth + "|".join(fields)


def dump(node, depth, out):
    out.append(line(node, depth))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            dump(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    deadline = time.time() + 30
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid and app.get_child_count() > 0:
                out = []
                dump(app, 0, out)
                print("\n".join(out))
                return 0
        time.sleep(0.2)
    print("program %d not on the accessibility bus" % pid, file=sys.stderr)
    return 1


sys.exit(main())
