#!/usr/bin/env python3
"""Runs scripts/workbench_tour.jsonl with the built program, headless.

The script names its targets ("@text:Data@13", "@divider") instead of
coordinates. They are filled in from what the program itself reported: the
script is run up to the step that needs a target, the target is read from the
texts of the last frame (or, for the divider, from the cursor shapes the
program answers), and the run starts again from the beginning with one more
step known. Every run opens the demo workspace afresh with a new document, so
the frames are the same each time. The last run, the whole script, is checked.

Usage: workbench_tour_test.py COBBLE_BINARY SCRIPT
"""

import json
import os
import re
import subprocess
import sys
import tempfile

# Short enough that the grid cannot show all rows of the sample's track list.
SIZE = "1280x520"


def run(binary, steps, workdir):
    """Runs `steps` (a list of dicts); answers the exit code and the results."""
    fd, script = tempfile.mkstemp(suffix=".jsonl", dir=workdir)
    with os.fdopen(fd, "w") as f:
        for step in steps:
            f.write(json.dumps(step) + "\n")
    document = tempfile.mktemp(suffix=".brem", dir=workdir)
    env = {k: v for k, v in os.environ.items() if not k.startswith("COBBLE_")}
    done = subprocess.run(
        [binary, "--brem-headless", "--brem-size=" + SIZE,
         "--brem-document=" + document, "--brem-script=" + script],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, check=False)
    results = [json.loads(line) for line in done.stdout.decode().splitlines() if line.strip()]
    return done.returncode, results, done.stderr.decode()


def last_texts(results):
    if not results or results[-1].get("op") != "texts":
        raise AssertionError("the run ended early: %s" % (results[-1] if results else None))
    return results[-1]["texts"]


def text_point(texts, label, size=None):
    """A point just inside the first drawn text `label` (of `size` px)."""
    for t in texts:
        if t["text"] == label and (size is None or t["size"] == size):
            return [t["x"] + 2, t["y"] + t["size"] / 2]
    raise AssertionError("the last frame drew no %r%s" % (label, "" if size is None else " at %s px" % size))


def find_divider(binary, known, workdir):
    """The divider's point: between the toolbar and the results, the first
    height the program answers "row-resize" for, moved to the bar's middle."""
    texts = last_texts(run(binary, known + [{"texts": {}}], workdir)[1])
    top = text_point(texts, "\u25b6  Run")
    x = top[0] + 40
    probes = [{"cursor": {"at": [x, y]}} for y in range(int(top[1]), 520, 2)]
    _, results, _ = run(binary, known + probes, workdir)
    hits = [p["cursor"]["at"][1] for p, r in zip(probes, results[len(known):])
            if r.get("cursor") == "row-resize"]
    if not hits:
        raise AssertionError("no point answers row-resize")
    # The hits run over the bar's height; its middle is safely inside.
    return [x, (hits[0] + hits[-1]) / 2]


def resolve(binary, template, workdir):
    """The template with every target filled in."""
    known = []
    divider = None
    for step in template:
        name, arg = next(iter(step.items()))
        at = arg.get("at") if isinstance(arg, dict) else None
        if isinstance(at, str) and at.startswith("@"):
            arg = dict(arg)
            if at.startswith("@text:"):
                label, _, size = at[len("@text:"):].partition("@")
                _, results, _ = run(binary, known + [{"texts": {}}], workdir)
                arg["at"] = text_point(last_texts(results), label, float(size) if size else None)
            elif at.startswith("@divider"):
                if divider is None:
                    divider = find_divider(binary, known, workdir)
                shift = float(at[len("@divider"):] or 0)
                arg["at"] = [divider[0], divider[1] + shift]
            else:
                raise AssertionError("unknown target " + at)
            step = {name: arg}
        known.append(step)
    return known


def nodes(tree):
    yield tree
    for child in tree.get("children") or []:
        yield from nodes(child)


def node(tree, semantic_id=None, widget_id=None):
    for n in nodes(tree):
        if (semantic_id and n.get("semantic_id") == semantic_id) or (widget_id and n.get("id") == widget_id):
            return n
    return None


def check(results, steps):
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)

    by_op = {}
    for step, result in zip(steps, results):
        expect(result.get("ok"), "step %s failed: %s" % (result.get("step"), result))
        by_op.setdefault(result["op"], []).append(result)
    texts = [r["texts"] for r in by_op["texts"]]
    trees = [r["tree"] for r in by_op["a11y"]]

    def labels(i, size=None):
        return [t["text"] for t in texts[i] if size is None or t["size"] == size]

    clicks = by_op["click"]
    expect(all(c.get("consumed") for c in clicks), "every click was taken: %s" % clicks)

    # 0: the demo as it opens, on the Query tab with the default query's result.
    expect("Ready" in labels(0) or any("rows" in t for t in labels(0)), "a status in the results header")
    # 1: the Data tab shows the selected table's first page.
    band = [t for t in labels(1, 13) if "   \u00b7   rows 1\u2013" in t]
    expect(band, "the Data band names the page: %s" % labels(1, 13))
    for i, selected in ((0, "db.tab:query"), (1, "db.tab:data"), (2, "db.tab:query")):
        tab = node(trees[i], semantic_id=selected)
        expect(tab and "selected" in tab["states"], "%s is selected in tree %d" % (selected, i))
    # 2: the snippet list is open.
    expect("Tracks per genre" in labels(2, 12), "the snippet titles are drawn")
    # 3: the chosen snippet is the editor's text in the shared document, and
    # the list closed.
    sql = by_op["document"][0]["document"]["editor"]["sql"]["text"]
    expect(sql == "SELECT track, artist, album, genre, unit_price\nFROM track_catalog\n"
           "ORDER BY artist, album\nLIMIT 50;", "the document holds the snippet: %r" % sql)
    expect("Tracks per genre" not in labels(3), "the list closed")
    editor = node(trees[3], semantic_id="db.editor.sql")
    expect(editor and editor["value"] == sql, "the editor shows it: %s" % (editor or {}).get("value"))
    # 4: Run ran it: the grid shows its columns and the results node its summary.
    expect({"track", "artist", "album", "genre", "unit_price"} <= set(labels(4, 13)),
           "the snippet's columns head the grid: %s" % labels(4, 13))

    def column(i, header):
        """The cells under `header`, top to bottom, as drawn in texts[i]."""
        head = next(t for t in texts[i] if t["text"] == header and t["size"] == 13)
        cells = [t for t in texts[i] if t["size"] == 13 and t["x"] == head["x"] and t["y"] > head["y"]]
        return [t["text"] for t in sorted(cells, key=lambda t: t["y"])]

    results_node = node(trees[4], widget_id="db.query-results")
    expect(results_node and re.match("[0-9]+ rows \u00b7 ", results_node["value"] or ""),
           "the results node reads the summary: %s" % (results_node or {}).get("value"))
    run_button = node(trees[4], semantic_id="db.query.run")
    expect(run_button and "disabled" not in run_button["states"], "Run is offered again")
    # 5: sorted by artist, ascending.
    expect("artist \u25b2" in labels(5, 13), "the sort mark on the header")
    artists = column(5, "artist \u25b2")
    expect(len(artists) >= 5 and artists == sorted(artists, key=str.lower),
           "the artists are in order: %s" % artists)
    # 6: two wheel lines down move six rows.
    albums_before = column(5, "album")
    albums_after = column(6, "album")
    expect(albums_after[:len(albums_before) - 6] == albums_before[6:],
           "the grid moved six rows: %s then %s" % (albums_before, albums_after))
    # 7: the divider dragged 40 px down: the editor's height is manual, the
    # grid's header 40 px lower.
    divider = node(trees[7], widget_id="db.query-divider")
    before = node(trees[6], widget_id="db.query-divider")
    expect(divider and divider["value"].startswith("Manual, "), "a manual height: %s" % divider)
    if divider and before:
        h0 = float(before["value"].split(", ")[1].split(" ")[0])
        h1 = float(divider["value"].split(", ")[1].split(" ")[0])
        expect(h1 == h0 + 40, "40 px taller: %s then %s" % (h0, h1))
    y0 = next(t["y"] for t in texts[6] if t["text"] == "album" and t["size"] == 13)
    y1 = next(t["y"] for t in texts[7] if t["text"] == "album" and t["size"] == 13)
    expect(abs(y1 - (y0 + 40)) < 1e-6, "the header moved with the divider: %s then %s" % (y0, y1))
    expect(by_op["cursor"][-1].get("cursor") == "row-resize", "the divider is where it was dropped")
    return failures


def main():
    binary, script = sys.argv[1], sys.argv[2]
    with open(script) as f:
        template = [json.loads(line) for line in f if line.strip() and not line.startswith("#")]
    with tempfile.TemporaryDirectory(prefix="cobble-tour-") as workdir:
        steps = resolve(binary, template, workdir)
        code, results, stderr = run(binary, steps, workdir)
    if code != 0 or len(results) != len(steps):
        print("exit %d, %d of %d steps\n%s\n%s" % (code, len(results), len(steps), stderr,
                                                   "\n".join(json.dumps(r)[:400] for r in results)))
        return 1
    failures = check(results, steps)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
