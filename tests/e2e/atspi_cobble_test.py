"""Cobble's demo workspace read and driven over AT-SPI, the way a screen reader does.

    atspi_cobble_test.py <path of cobble> <folder of atspi_harness.py>

The listener must find the nodes of the table below under the window, in this
order (other nodes may lie between them), and the Run button under a point of
its extents; then it writes a statement into the editor and presses Run, and
reads the status tell of the new result. A destructive statement then waits
in an alert that holds the focus, whose Cancel and Run act; in the connection
form the field that takes the typing has the focus.
"""

import os
import sys

sys.path.insert(0, sys.argv[2])
from atspi_harness import (actions, check, eventually, fail, find, output,  # noqa: E402
                           press, run_test, settles_idle, states, stop_app, text, walk)

COBBLE = sys.argv[1]

WINDOW_NAME = "Cobble"

# (role, name, states it must have, actions it offers) of the nodes that
# matter, as AT-SPI names their roles. A name of None matches any name; an
# action list of None is not checked.
NODES = [
    ("panel", "Database navigator", set(), None),
    ("list", "Connections", set(), None),
    ("push button", "Sample \u00b7 chinook", {"focusable", "selected"}, ["click"]),
    ("push button", "Remove Analytics \u00b7 prod", {"focusable", "enabled"}, ["click"]),
    ("push button", "New connection", {"focusable", "enabled"}, ["click"]),
    ("tree", "Schema", set(), None),
    ("tree item", "main", {"expanded"}, ["click", "collapse"]),
    ("tree item", "albums", {"selected"}, ["click"]),
    ("panel", "Database workspace", set(), None),
    ("page tab list", "Workspace views", set(), None),
    ("page tab", "Query", {"selectable", "selected"}, ["click"]),
    ("page tab", "Data", {"selectable"}, ["click"]),
    ("page tab", "Structure", {"selectable"}, ["click"]),
    ("panel", "Query", set(), None),
    ("tool bar", "Query tools", set(), None),
    ("push button", "Run query", {"enabled", "focusable"}, ["click"]),
    ("push button", "SQL snippets", {"focusable"}, ["click"]),
    ("text", "SQL query", {"editable", "focusable", "focused", "multi line"}, []),
    ("table", "Query results", set(), None),
    ("status bar", None, set(), []),
    ("separator", "Query editor height", {"focusable"}, ["increment", "decrement"]),
]

# A statement whose result differs from the default query's (8 rows).
STATEMENT = "SELECT name FROM artists WHERE artist_id < 3"
# One the gate holds back.
DESTRUCTIVE = "DELETE FROM invoices WHERE invoice_id = 1"


def matches(node, role, name):
    return node.getRoleName() == role and (name is None or node.name == name)


def find_in_order(window, wanted):
    """The nodes matching `wanted` ((role, name) pairs), in tree order; reports
    the first one missing."""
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


def attributes(node):
    return dict(a.split(":", 1) for a in node.getAttributes())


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

    # The demo workspace runs its query at start; the tree is read once the
    # result is in.
    check(eventually(lambda: any(matches(n, "table", "Query results") for n in walk(window))),
          "no query result ever showed")
    found = find_in_order(window, [(role, name) for role, name, _, _ in NODES])
    for node, (role, name, must, offered) in zip(found, NODES):
        have = states(node)
        check(must <= have, "%s %r lacks %s (has %s)" % (role, name, must - have, have))
        if offered is not None:
            check(actions(node) == offered, "%s %r offers %s" % (role, name, actions(node)))
    by_name = {(role, name): node for node, (role, name, _, _) in zip(found, NODES)}
    editor = by_name[("text", "SQL query")]
    status = by_name[("status bar", None)]
    run_button = by_name[("push button", "Run query")]

    # Only the Query tab is selected; rows tell their place in the list; the
    # status is announced politely, and reads the default query's result.
    tabs = [by_name[("page tab", t)] for t in ("Query", "Data", "Structure")]
    check(["selected" in states(t) for t in tabs] == [True, False, False], "tab selection")
    rows = [n for n in walk(by_name[("list", "Connections")]) if n.getRoleName() == "list item"]
    check([(attributes(r).get("posinset"), attributes(r).get("setsize")) for r in rows] ==
          [("1", "3"), ("2", "3"), ("3", "3")], "the connection rows' places")
    check([r.childCount for r in rows] == [1, 2, 2], "the sample row has its remove button")
    check(attributes(status).get("live") == "polite", str(attributes(status)))
    check("8 rows" in status.name, "the status reads %r" % status.name)
    check(text(editor).startswith("SELECT al.title AS album"), "the editor reads %r" % text(editor))

    # A pointer review finds the node under a point by its extents, as deep
    # as it goes: the middle of the Run button is the Run button.
    import pyatspi
    box = run_button.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    check(box.width > 0 and box.height > 0, "the Run button has no extents: %s" % box)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    under = window
    while True:
        child = under.queryComponent().getAccessibleAtPoint(x, y, pyatspi.WINDOW_COORDS)
        if child is None:
            break
        under = child
    check(under.accessibleId == "db.query.run",
          "at (%d, %d) lies %s %r" % (x, y, under.getRoleName(), under.name))

    # An idle window costs nothing, with a screen reader attached.
    check(settles_idle(app.pid), "Cobble never settled: it kept using CPU")

    # A new statement through EditableText, run through the button's Action.
    check(editor.queryEditableText().setTextContents(STATEMENT), "the editor refused the text")
    check(eventually(lambda: text(editor) == STATEMENT), "the editor reads %r" % text(editor))
    press(run_button, "click")
    check(eventually(lambda: "2 rows" in status.name),
          "the status reads %r after Run" % status.name)
    check("enabled" in states(run_button), "Run stays disabled after the reply")

    # A tab pressed is the one selected.
    press(tabs[1], "click")
    check(eventually(lambda: "selected" in states(tabs[1])), "the Data tab was not selected")
    check("selected" not in states(tabs[0]), "both tabs are selected")

    # Back on the Query tab, where the editor holds the focus.
    press(tabs[0], "click")
    check(eventually(lambda: "focused" in states(editor)), "the editor has no focus on Query")
    confirm_through_the_alert(window, editor, run_button, status)
    form_field_focus(window, by_name[("push button", "New connection")])

    code, out = stop_app(app)
    check(code == 0, "Cobble ended with %s:\n%s" % (code, out))


def found(read):
    """What read() finds, or None while the tree is changing under the walk (a
    node it reached went away before it was read): the caller asks again."""
    from gi.repository import GLib
    try:
        return read()
    except GLib.GError:
        return None


def gone(read):
    """Whether read() finds nothing, on a tree that holds still for the walk."""
    from gi.repository import GLib
    try:
        return read() is None
    except GLib.GError:
        return False


def alert(window):
    return find(window, role="alert", name="Run destructive statement?")


def confirm_through_the_alert(window, editor, run_button, status):
    """A destructive statement waits in an alert that takes the focus from the
    editor; its Cancel drops it, its Run runs it, and the focus comes back."""
    check(editor.queryEditableText().setTextContents(DESTRUCTIVE), "the editor refused the text")
    check(eventually(lambda: text(editor) == DESTRUCTIVE), "the editor reads %r" % text(editor))
    for button, outcome in (("Cancel", "dropped"), ("Run", "run")):
        press(run_button, "click")
        dialog = eventually(lambda: found(lambda: alert(window)))
        check(dialog is not None, "no alert while the statement waits")
        check(dialog.description == DESTRUCTIVE, "the alert describes %r" % dialog.description)
        check("focused" in states(dialog), "the alert lacks the focus: %s" % states(dialog))
        check("focused" not in states(editor), "the editor keeps the focus behind the alert")
        buttons = [(c.getRoleName(), c.name, c.accessibleId, actions(c))
                   for c in (dialog.getChildAtIndex(i) for i in range(dialog.childCount))]
        check(buttons == [("push button", "Cancel", "db.confirmation.cancel", ["click"]),
                          ("push button", "Run", "db.confirmation.run", ["click"])],
              "the alert holds %s" % buttons)
        press(find(dialog, role="push button", name=button), "click")
        check(eventually(lambda: gone(lambda: alert(window))), "the alert stays after " + button)
        check(eventually(lambda: "focused" in states(editor)),
              "the editor has no focus after the statement was " + outcome)
    check(eventually(lambda: "1 rows affected" in status.name),
          "the status reads %r after the alert's Run" % status.name)


def form_field_focus(window, new_connection):
    """In the connection form the field that takes the typing has the focus."""
    press(new_connection, "click")
    name = eventually(lambda: found(lambda: find(window, role="entry", name="Connection name")))
    check(name is not None, "no Connection name field in the open form")
    check("focused" in states(name), "the focused field says %s" % states(name))
    port = find(window, role="entry", name="Port")
    check("focused" not in states(port), "two fields have the focus")
    press(find(window, role="push button", name="Cancel"), "click")
    check(eventually(lambda: gone(lambda: find(window, role="entry", name="Connection name"))),
          "the form stays open after Cancel")


if __name__ == "__main__":
    run_test(run)
