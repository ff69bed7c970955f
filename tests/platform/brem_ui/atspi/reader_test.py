"""The toolkit's test window read and driven over AT-SPI by pyatspi.

    reader_test.py <path of brem_ui_atspi_app> <folder of atspi_harness.py>
"""

import os
import sys

sys.path.insert(0, sys.argv[2])
from atspi_harness import (actions, check, eventually, fail, find, output,  # noqa: E402
                           press, run_test, settles_idle, states, stop_app, text, walk)

APP = sys.argv[1]

# The nodes that matter, in tree order under the window: (role, name, states it
# must have, actions it offers). A table of what a listener hears, not a copy
# of the whole tree.
EXPECTED = [
    ("tool bar", "Query tools", {"enabled", "showing"}, []),
    ("push button", "Run query", {"enabled", "focusable"}, ["click"]),
    ("toggle button", "Wrap lines", {"checkable", "checked"}, ["click"]),
    ("push button", "Delete", set(), ["click"]),
    ("page tab list", "Views", set(), []),
    ("page tab", "Query", {"selectable", "selected"}, ["click"]),
    ("page tab", "Data", {"selectable"}, ["click"]),
    ("entry", "Name", {"editable", "single line", "focusable"}, []),
    ("password text", "Password", {"editable", "focusable"}, []),
    ("panel", "Details", {"expandable"}, ["expand"]),
    ("status bar", "Ready", set(), []),
    ("separator", "Sidebar width", {"focusable"}, ["increment", "decrement"]),
]


def presented(path):
    try:
        with open(path) as f:
            return int(f.read().strip() or 0)
    except (OSError, ValueError):
        return 0


def run(desktop):
    frames = os.path.join(desktop.dir, "presented")
    app = desktop.launch([APP], {"BREM_TEST_PRESENTED": frames})
    root = desktop.application(os.path.basename(APP))
    if root is None:
        app.kill()
        fail("the window never registered with the AT-SPI registry; it said:\n" + output(app))
    check(root.getRoleName() == "application", "the root is a " + root.getRoleName())
    window = desktop.window(root)
    check(window is not None, "the application registered but shows no window")
    check(window.getRoleName() == "frame", "the window is a " + window.getRoleName())
    check(window.name == "Bridge test", "the window is named %r" % window.name)
    check(window.description == "A form for the accessibility bridge", window.description)

    # The tree as a listener meets it, in order.
    nodes = [n for n in walk(window) if n is not window]
    seen = [(n.getRoleName(), n.name) for n in nodes]
    want = [(role, name) for role, name, _, _ in EXPECTED]
    check(seen == want, "the tree reads\n  %s\nnot\n  %s" % (seen, want))
    for node, (role, name, must, offered) in zip(nodes, EXPECTED):
        have = states(node)
        check(must <= have, "%s %r lacks %s (has %s)" % (role, name, must - have, have))
        check(actions(node) == offered, "%s %r offers %s" % (role, name, actions(node)))
    by_name = {n.name: n for n in nodes}

    delete = by_name["Delete"]
    check("enabled" not in states(delete) and "sensitive" not in states(delete),
          "the disabled button reads as enabled")
    data_tab = by_name["Data"]
    attrs = dict(a.split(":", 1) for a in data_tab.getAttributes())
    check(attrs.get("posinset") == "2" and attrs.get("setsize") == "2", str(attrs))
    status_attrs = dict(a.split(":", 1) for a in by_name["Ready"].getAttributes())
    check(status_attrs.get("live") == "polite", str(status_attrs))
    check(by_name["Run query"].accessibleId == "demo.run", by_name["Run query"].accessibleId)
    check(text(by_name["Name"]) == "Ada", text(by_name["Name"]))
    check(text(by_name["Sidebar width"]) == "Automatic, 180 pixels", text(by_name["Sidebar width"]))

    # The password is never read out, whatever asks.
    password = by_name["Password"]
    check(text(password) == "", "the password reads %r" % text(password))
    check(password.queryText().characterCount == 0, "the password has a length")
    for n in walk(window):
        for field in [n.name, n.description] + list(n.getAttributes()):
            check("hunter2" not in field, "the password shows in %s %r" % (n.getRoleName(), n.name))

    # Bounds in window and screen coordinates: the button's own rectangle, and
    # the same offset from the window on the screen.
    import pyatspi
    run_button = by_name["Run query"]
    component = run_button.queryComponent()
    box = component.getExtents(pyatspi.WINDOW_COORDS)
    check((box.x, box.y, box.width, box.height) == (10, 50, 150, 28), str(box))
    on_screen = component.getExtents(pyatspi.DESKTOP_COORDS)
    frame = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check((on_screen.x - frame.x, on_screen.y - frame.y) == (10, 50), "%s in %s" % (on_screen, frame))

    # Reading the whole tree again draws nothing, and an idle window costs no CPU.
    check(eventually(lambda: presented(frames) > 0), "no frame was presented")
    check(settles_idle(app.pid), "the window kept using CPU with the bridge on")
    before = presented(frames)
    list((n.name, n.getRoleName(), states(n), n.getAttributes()) for n in walk(window))
    check(settles_idle(app.pid), "the window kept using CPU after the queries")
    check(presented(frames) == before, "queries drew %d frames" % (presented(frames) - before))

    # Actions reach the widgets, which the tree then shows.
    press(run_button, "click")
    status = find(window, accessible_id="demo.status")
    check(eventually(lambda: status.name == "Ran 1 time"), "the status reads %r" % status.name)
    press(by_name["Wrap lines"], "click")
    check(eventually(lambda: "checked" not in states(by_name["Wrap lines"])), "still checked")
    press(data_tab, "click")
    check(eventually(lambda: "selected" in states(data_tab)), "the Data tab was not selected")
    check("selected" not in states(by_name["Query"]), "both tabs are selected")
    press(by_name["Sidebar width"], "increment")
    splitter = by_name["Sidebar width"]
    check(eventually(lambda: text(splitter) == "Automatic, 181 pixels"), text(splitter))

    # A new node appears where its parent is; the action list follows the state.
    details = by_name["Details"]
    press(details, "expand")
    check(eventually(lambda: details.childCount == 1), "the details did not open")
    check(details.getChildAtIndex(0).name == "Rows: 3", details.getChildAtIndex(0).name)
    check("expanded" in states(details) and actions(details) == ["collapse"], str(actions(details)))

    # Focus and set value go through the text interfaces.
    name = by_name["Name"]
    check(name.queryComponent().grabFocus(), "the name field refused focus")
    check(eventually(lambda: "focused" in states(name)), "the name field did not take focus")
    check(name.queryEditableText().setTextContents("Grace"), "set value was refused")
    check(eventually(lambda: text(name) == "Grace"), "the name reads %r" % text(name))
    password.queryEditableText().setTextContents("s3cret")
    check(eventually(lambda: status.name == "Password set"), "the status reads %r" % status.name)
    check(text(password) == "", "the new password reads %r" % text(password))

    # Screen readers follow events, not polls: a change is announced.
    heard = []

    def on_name(event):
        if event.source is not None and event.source.accessibleId == "demo.status":
            heard.append(event.source.name)

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    from gi.repository import GLib
    context = GLib.MainContext.default()

    def pump():
        while context.pending():
            context.iteration(False)

    # The app learns of the new listener from the registry in its own time; a
    # press at each turn until one is heard.
    def heard_a_run():
        pump()
        if any(h.startswith("Ran ") for h in heard):
            return True
        press(run_button, "click")
        return False
    check(eventually(heard_a_run, step=0.1), "no name change was announced")
    pyatspi.Registry.deregisterEventListener(on_name, "object:property-change:accessible-name")

    code, out = stop_app(app)
    check(code == 0 and out == "", "the window ended with %s:\n%s" % (code, out))

    # A session without a bus gets a window that says nothing about it. Not in
    # a sanitizer build: there SDL's libdbus forks an autolaunch helper for a
    # session without a bus, and the child can deadlock in the sanitizer's
    # allocator before it execs.
    quiet_frames = os.path.join(desktop.dir, "quiet")
    if not os.environ.get("BREM_TEST_SANITIZED"):
        empty = os.path.join(desktop.dir, "empty")
        os.mkdir(empty)
        quiet = desktop.launch([APP], {"BREM_TEST_PRESENTED": quiet_frames,
                                       "DBUS_SESSION_BUS_ADDRESS": "", "XDG_RUNTIME_DIR": empty})
        check(eventually(lambda: presented(quiet_frames) > 0 or quiet.poll() is not None),
              "the window without a bus drew nothing")
        check(quiet.poll() is None, "the window without a bus ended early:\n" + output(quiet))
        code, out = stop_app(quiet)
        check(code == 0 and out == "",
              "without a bus the window ended with %s:\n%s" % (code, out))

    # A session bus that cannot start the accessibility bus costs one line.
    bare = desktop.bare_bus()
    lonely = desktop.launch([APP], {"BREM_TEST_PRESENTED": quiet_frames,
                                    "DBUS_SESSION_BUS_ADDRESS": bare})
    check(eventually(lambda: "\n" in output(lonely)), "the window said nothing of the missing bus")
    code, out = stop_app(lonely)
    lines = out.splitlines()
    check(code == 0 and len(lines) == 1 and "no accessibility bus" in lines[0],
          "without an accessibility bus the window ended with %s:\n%s" % (code, out))


if __name__ == "__main__":
    run_test(run)
