#!/usr/bin/python3
"""Writes the README's table of benchmark results from bench/RESULTS.md.

    readme-bench.py [--check] [RESULTS [README]]

Between the lines "<!-- bench: begin -->" and "<!-- bench: end -->" of README.md: the run's
date, machine and load, the table of targets, and the window beside the peer window (the
section "The window beside a peer window") with a column for each. scripts/bench calls it after
each run; with --check it changes nothing and exits 1 when the README does not hold what
RESULTS.md says (the test ReadmeBench runs that).
"""
import pathlib
import re
import sys

BEGIN = "<!-- bench: begin -->"
END = "<!-- bench: end -->"
WINDOW = "window (tq4710k): "
PEER = "peer (OpenModScan): "
RATIO = "window / peer: "
PEER_TARGET = "peer window: window / peer, "
# The peer rows' figures and the name of the ratio (and target) that goes with each.
PEER_FIGURES = (("CPU time per poll", "CPU per poll"), ("resident size after", "resident size"),
                ("launch to first paint", "first paint"), ("polls per second actually made", None))


def rows(lines):
    """The cells of a Markdown table's body rows."""
    for line in lines:
        if line.startswith("|") and not line.startswith("|---"):
            yield [c.strip() for c in line.strip().strip("|").split("|")]


def parse(text):
    head, sections, name = {}, {}, None
    for line in text.splitlines():
        m = re.match(r"- (Date|Machine|Load average \(1 min\) at the start and at the end|Runs per figure): (.*)", line)
        if m and name is None:
            head[m.group(1)] = m.group(2)
        if line.startswith("## "):
            name = line[3:].strip()
            sections[name] = []
        elif name is not None:
            sections[name].append(line)
    return head, sections


def peer_table(sections, targets):
    peer = next((lines for name, lines in sections.items() if "peer window" in name), None)
    if peer is None:
        return []
    figures = {r[0]: r for r in rows(peer) if r[0] != "figure"}
    out = ["| figure | window (tq4710k) | peer (OpenModScan) | window / peer | target | result |",
           "|---|---|---|---|---|---|"]
    for figure, ratio in PEER_FIGURES:
        w = next((r for k, r in figures.items() if k.startswith(WINDOW + figure)), None)
        p = next((r for k, r in figures.items() if k.startswith(PEER + figure)), None)
        if not w or not p:
            continue
        label = f"{w[0][len(WINDOW):]} ({w[4]})"
        r = figures.get(RATIO + ratio) if ratio else None
        t = targets.get(PEER_TARGET + ratio) if ratio else None
        # The ratio of the medians, as the target takes it; the median of the runs' ratios where
        # no target takes one.
        ratio_text = t[1] if t else (r[1] + "×" if r else "–")
        out.append(f"| {label} | {w[1]} | {p[1]} | {ratio_text} | "
                   f"{t[2] if t else '–'} | {verdict(t[3]) if t else '–'} |")
    return out if len(out) > 2 else []


def verdict(result):
    return {"PASS": "met", "MISS": "missed"}.get(result, result)


def block(results):
    head, sections = parse(results)
    targets = {r[0]: r for r in rows(sections.get("Targets", [])) if r[0] != "target"}
    load = head.get("Load average (1 min) at the start and at the end", "?, ?").split(", ")
    out = [BEGIN,
           f"Last run: {head.get('Date', '?')}, {head.get('Machine', '?')}, load {load[0]} at the start, "
           f"{load[-1]} at the end; runs per figure: {head.get('Runs per figure', '?')}. Its targets:",
           "",
           "| target | figure | limit | result |",
           "|---|---|---|---|"]
    out += [f"| {r[0]} | {r[1]} | {r[2]} | {verdict(r[3])} |" for r in targets.values()]
    peer = peer_table(sections, targets)
    if peer:
        out += ["", "The window beside the peer window, OpenModScan (RESULTS.md's section on it), in the "
                "same run, by turns, each polling 24 registers every 50 ms from a simulator of its own:",
                ""] + peer
    out.append(END)
    return out


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    check = "--check" in sys.argv[1:]
    root = pathlib.Path(__file__).resolve().parent.parent
    results = pathlib.Path(args[0]) if args else root / "bench" / "RESULTS.md"
    readme = pathlib.Path(args[1]) if len(args) > 1 else root / "README.md"
    text = readme.read_text(encoding="utf-8").splitlines()
    if BEGIN not in text or END not in text:
        sys.exit(f"{readme}: no lines {BEGIN} and {END}")
    a, b = text.index(BEGIN), text.index(END)
    new = text[:a] + block(results.read_text(encoding="utf-8")) + text[b + 1:]
    if check:
        if new != text:
            sys.exit(f"{readme}: its benchmark table is not what {results} holds: run scripts/readme-bench.py")
        return
    readme.write_text("\n".join(new) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
