#!/usr/bin/python3
# Drives the real xscreensaver-settings through its accessibility interface (AT-SPI), as a user
# would with the mouse: opens the settings page of the selected hack, reads what its widgets
# show, changes some, saves. Usage:
#   settings_app.py read              prints the page's widgets, one "label=value" a line
#   settings_app.py set LABEL=VALUE.. changes those widgets (named as "read" names them; the
#                                     menu's value is the option's label), saves, opens the page
#                                     again and prints it as "read" does
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth=0):
    yield node
    if depth > 40:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


def wait_for(what, find, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    sys.exit("settings_app: no " + what)


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "xscreensaver-settings":
            return app
    return None


def role(node):
    return node.get_role_name()


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def button(app, label):
    for node in walk(app):
        if role(node) == "push button" and node.get_name() == label and showing(node):
            return node
    return None


def click(node):
    Atspi.Action.do_action(node, 0)


def page(app):
    """The settings page's frame: the top-level window holding a "Save" button."""
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        if window is None or not showing(window):
            continue
        for node in walk(window):
            if role(node) == "push button" and node.get_name() == "Save":
                return window
    return None


def widgets(window):
    """(label, node) for the page's widgets: a slider by its title (the label before its
    low-end label), a spin button by the label before it, a check box by its own, the menu as
    "menu"."""
    out = []
    labels = []
    for node in walk(window):
        if not showing(node):
            continue
        r = role(node)
        if r == "label":
            labels.append(node.get_name())
        elif r == "slider" and len(labels) >= 2:
            out.append((labels[-2], node))
        elif r == "spin button" and labels:
            out.append((labels[-1], node))
        elif r == "check box":
            out.append((node.get_name(), node))
        elif r == "combo box" and node.get_name():
            out.append(("menu", node))
    return out


def value_of(node):
    r = role(node)
    if r in ("slider", "spin button"):
        return str(int(round(Atspi.Value.get_current_value(node))))
    if r == "check box":
        return "on" if node.get_state_set().contains(Atspi.StateType.CHECKED) else "off"
    return node.get_name()


def dismiss_warnings(app):
    # The daemon is not running in the test: its question is answered "Cancel".
    for _ in range(10):
        cancel = None
        for node in walk(app):
            if role(node) == "push button" and node.get_name() == "Cancel" and showing(node):
                window = node
                while window is not None and role(window) not in ("dialog", "alert", "frame"):
                    window = window.get_parent()
                if window is not None and page_holds_save(window) is False:
                    cancel = node
                    break
        if cancel is None:
            return
        click(cancel)
        time.sleep(0.5)


def page_holds_save(window):
    for node in walk(window):
        if role(node) == "push button" and node.get_name() == "Save":
            return True
    return False


def open_page(app):
    dismiss_warnings(app)
    click(wait_for('"Settings..." button', lambda: button(app, "Settings...")))
    return wait_for("settings page", lambda: page(app))


def choose(combo, label):
    # As with the mouse: the combo box opens its menu, and the option is clicked there.
    click(combo)
    item = wait_for("option " + label, lambda: next((n for n in walk(combo) if role(n) == "menu item" and
                                                     n.get_name() == label and showing(n)), None), 10)
    click(item)


def main():
    Atspi.init()
    app = wait_for("xscreensaver-settings", application)
    window = open_page(app)
    if sys.argv[1] == "set":
        found = dict(widgets(window))
        for change in sys.argv[2:]:
            label, value = change.split("=", 1)
            if label == "menu":
                choose(found["menu"], value)
                continue
            node = found[label]
            if role(node) == "check box":
                if value_of(node) != value:
                    click(node)
            else:
                Atspi.Value.set_current_value(node, float(value))
            time.sleep(0.3)
        click(wait_for('"Save" button', lambda: button(app, "Save")))
        time.sleep(1)
        window = open_page(app)
    for label, node in widgets(window):
        print("%s=%s" % (label, value_of(node)))
    sys.stdout.flush()


main()
