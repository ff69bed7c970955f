"""Cobble's demo workspace read and driven over AT-SPI, the way a screen reader does.

    atspi_cobble_test.py <path of cobble> <folder of atspi_harness.py>

What the listener must find is the table below; the window's tree grows as its
controls expose themselves, and each adds its line here. Every entry must be
found under the window, in this order (other nodes may lie between them).
"""

import os
import sys

sys.path.insert(0, sys.argv[2])
from atspi_harness import (check, eventually, fail, output, press,  # noqa: E402
                           run_test, settles_idle, stop_app, walk)

COBBLE = sys.argv[1]

WINDOW_NAME = "Cobble"

# (role, name) of the nodes that matter: the tabs, the buttons, the editor and
# the grid, as AT-SPI names their roles ("page tab", "push button", "text",
# "table"). A name of None matches any name.
NODES = [
    ("text", None),  # the query editor
    ("separator", "Query editor height"),
]

# The button that runs the query, and the node whose name tells that it did:
# (role, name) each, or None while the window does not expose them. The press
# passes when the status node's name changes.
RUN_BUTTON = None
STATUS = None


def matches(node, role, name):
    return node.getRoleName() == role and (name is None or node.name == name)


def find_in_order(window, wanted):
    """The nodes matching `wanted`, in tree order; reports the first one missing."""
    nodes = [n for n in walk(window)]
    found, at = [], 0
    for role, name in wanted:
        while at < len(nodes) and not matches(nodes[at], role, name):
            at += 1
        if at == len(nodes):
            seen = "\n  ".join("%s %r" % (n.getRoleName(), n.name) for n in nodes)
            fail("no %s %r after %s in:\n  %s" % (role, name, found[-1:] or "the start", seen))
        found.append(nodes[at])
        at += 1
    return found


def run(desktop):
    home = os.path.join(desktop.dir, "home")
    os.mkdir(home)
    env = {"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
           "XDG_CONFIG_HOME": os.path.join(home, "config")}
    app = desktop.launch([COBBLE], env)
    root = desktop.application(os.path.basename(COBBLE))
    if root is None:
        app.kill()
        fail("Cobble never registered with the AT-SPI registry; it said:\n" + output(app))
    window = desktop.window(root)
    check(window is not None, "Cobble registered but shows no window")
    check(window.getRoleName() == "frame" and window.name == WINDOW_NAME,
          "the window is a %s named %r" % (window.getRoleName(), window.name))
    find_in_order(window, NODES)

    # An idle window costs nothing, with a screen reader attached or not.
    check(settles_idle(app.pid), "Cobble never settled: it kept using CPU")

    if RUN_BUTTON and STATUS:
        run_button = find_in_order(window, [RUN_BUTTON])[0]
        status = find_in_order(window, [STATUS])[0]
        before = status.name
        press(run_button, "click")
        check(eventually(lambda: status.name != before),
              "the status still reads %r after Run" % before)
    else:
        print("note: the window exposes no Run button yet; not pressed", flush=True)

    code, out = stop_app(app)
    check(code == 0, "Cobble ended with %s:\n%s" % (code, out))


if __name__ == "__main__":
    run_test(run)
