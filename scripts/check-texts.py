#!/usr/bin/env python3
"""Fails when a text of the window is written outside its catalogues.

Every non-ASCII string literal of src/ must be
  - a row of the core's catalogue (src/link/Texts.cpp), or
  - in src/qt, the source text of tr(), QT_TR_NOOP(), QCoreApplication::translate(CONTEXT, ...)
    or QT_TRANSLATE_NOOP(CONTEXT, ...), so that lupdate finds it, or
  - on a line marked "// untranslated" (a text that is no text of the window, such as a
    --help that names one of its menus).
src/cli, the command-line tool, speaks English and is not looked at.

With --lupdate LUPDATE it also runs lupdate over src/qt and fails when lupdate warns about a
tr() it cannot place, or misses a text that the window hands to tr(). With --translation TS as
well, every text lupdate finds must have a finished translation in TS (the window's English,
translations/tq4710k_en.ts) with the same %1, %2 ... and no Chinese character: a new text is
listed until it is translated (lupdate -no-obsolete -locations none src/qt -ts TS adds it).

    check-texts.py SRC [--lupdate LUPDATE [--translation TS]]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

CATALOGUES = {"link/Texts.cpp"}
SKIPPED = ("cli/",)
MARK = "// untranslated"

TOKEN = re.compile(
    r"""(?P<comment>//[^\n]*|/\*.*?\*/)"""
    r"""|(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\((?P<raw>.*?)\)(?P=delim)\""""
    r"""|(?:u8|u|U|L)?"(?P<str>(?:\\.|[^"\\\n])*)\""""
    r"""|(?P<word>[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)"""
    r"""|\d[\w'.]*"""
    r"""|'(?:\\.|[^'\\\n])+'"""
    r"""|(?P<punct>\S)""",
    re.S,
)
TR_ONE = {"tr", "QT_TR_NOOP"}  # the text is the first argument
TR_TWO = {"translate", "QT_TRANSLATE_NOOP"}  # the text follows the context


def tokens(source):
    """(kind, value, line) for the code of a C++ file, comments left out."""
    for m in TOKEN.finditer(source):
        if m.group("comment") is not None:
            continue
        line = source.count("\n", 0, m.start()) + 1
        if m.group("raw") is not None:
            yield "str", m.group("raw"), line
        elif m.group("str") is not None:
            yield "str", m.group("str"), line
        elif m.group("word") is not None:
            yield "word", m.group("word").split("::")[-1], line
        elif m.group("punct") is not None:
            yield "punct", m.group("punct"), line
        else:
            yield "other", m.group(0), line


def translated(toks, i):
    """Whether the literal at toks[i] is the source text of a tr() or translate()."""
    if i >= 2 and toks[i - 1][1] == "(" and toks[i - 2][0] == "word":
        return toks[i - 2][1] in TR_ONE
    # translate("Context", "text"): back over the context and its comma
    if i >= 4 and toks[i - 1][1] == "," and toks[i - 2][0] == "str":
        j = i - 2
        while j > 0 and toks[j - 1][0] == "str":
            j -= 1
        return j >= 2 and toks[j - 1][1] == "(" and toks[j - 2][1] in TR_TWO
    return False


def is_ascii(text):
    return all(ord(c) < 128 for c in text)


def check_file(path, shown):
    source = open(path, encoding="utf-8").read()
    lines = source.split("\n")
    toks = list(tokens(source))
    faults, handed = [], set()
    in_qt = shown.startswith("qt/")
    i = 0
    while i < len(toks):
        if toks[i][0] != "str":
            i += 1
            continue
        end = i  # "a" "b": one literal
        while end + 1 < len(toks) and toks[end + 1][0] == "str":
            end += 1
        run = toks[i : end + 1]
        if in_qt and translated(toks, i):
            handed.add("".join(value for _, value, _ in run))
        else:
            for _, value, line in run:
                if is_ascii(value) or shown in CATALOGUES or MARK in lines[line - 1]:
                    continue
                faults.append(f"src/{shown}:{line}: \"{value}\"")
        i = end + 1
    return faults, handed


def contexts(qt_dir):
    """The contexts tr() uses at run time: each Q_OBJECT class as moc names it, each form."""
    names = set()
    for name in sorted(os.listdir(qt_dir)):
        path = os.path.join(qt_dir, name)
        text = open(path, encoding="utf-8").read() if name.endswith((".h", ".ui")) else ""
        if name.endswith(".h"):
            for m in re.finditer(r"\bclass (\w+)\b[^;{]*\{\s*Q_OBJECT\b", text):
                spaces = re.findall(r"^namespace ([\w:]+) \{", text[: m.start()], re.M)
                names.add("".join(n + "::" for n in spaces[-1:]) + m.group(1))
        elif name.endswith(".ui"):
            names |= set(re.findall(r"^ <class>(\w+)</class>", text, re.M))
    return names


# lupdate reads no system header: it cannot place std::, and says so; nothing to mend.
HARMLESS = re.compile(r"Qualifying with unknown namespace/class ::std$")


CHINESE = re.compile("[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]")
PLACES = re.compile(r"%\d+")


def translation_faults(found, ts_path):
    """found: (context, source) pairs; the faults of their translations in ts_path."""
    translated = {}
    for c in ET.parse(ts_path).getroot().iter("context"):
        for m in c.iter("message"):
            t = m.find("translation")
            if t is not None and t.get("type") not in ("unfinished", "vanished", "obsolete"):
                translated[(c.findtext("name"), m.findtext("source") or "")] = t.text or ""
    name = os.path.basename(ts_path)
    faults = []
    for context, source in sorted(found):
        text = translated.get((context, source))
        if not text:
            faults.append(f"{name}: no translation of {context} \"{source}\"")
        elif sorted(PLACES.findall(text)) != sorted(PLACES.findall(source)):
            faults.append(f"{name}: {context} \"{text}\" has other %N than \"{source}\"")
        elif CHINESE.search(text):
            faults.append(f"{name}: {context} \"{text}\" is not translated")
    return faults


def lupdate_faults(lupdate, qt_dir, handed, ts_path=None):
    with tempfile.TemporaryDirectory() as tmp:
        ts = os.path.join(tmp, "check.ts")
        run = subprocess.run([lupdate, "-silent", "-no-obsolete", qt_dir, "-ts", ts],
                             capture_output=True, text=True)
        faults = [f"lupdate: {l}" for l in (run.stdout + run.stderr).splitlines()
                  if l.strip() and not HARMLESS.search(l)]
        if run.returncode != 0:
            return faults + [f"lupdate failed ({run.returncode})"]
        root = ET.parse(ts).getroot()
        found = {s.text or "" for s in root.iter("source")}
        if ts_path:
            faults += translation_faults(
                {(c.findtext("name"), m.findtext("source") or "") for c in root.iter("context")
                 for m in c.iter("message")}, ts_path)
        known = contexts(qt_dir)
        for c in root.iter("context"):
            name = c.findtext("name")
            if name not in known:
                where = c.find("message/location")
                at = ""
                if where is not None:
                    at = f" ({os.path.basename(where.get('filename'))}:{where.get('line')})"
                faults.append(f"context {name}{at} is no Q_OBJECT class nor form: tr() will not "
                              "find its translation (name the class with its namespace)")
    unescape = lambda t: t.encode("utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
    for text in sorted(handed):
        if unescape(text) not in found:
            faults.append(f"lupdate did not find \"{text}\"")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("src")
    parser.add_argument("--lupdate")
    parser.add_argument("--translation")
    args = parser.parse_args()
    faults, handed = [], set()
    for root, _, files in os.walk(args.src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            shown = os.path.relpath(path, args.src).replace(os.sep, "/")
            if shown.startswith(SKIPPED):
                continue
            f, h = check_file(path, shown)
            faults += f
            handed |= h
    if args.lupdate:
        faults += lupdate_faults(args.lupdate, os.path.join(args.src, "qt"), handed,
                                 args.translation)
    if faults:
        print("texts of the window outside the catalogues (put the text into src/link/Texts.cpp "
              "and use TextOf, or in src/qt wrap it in tr(); see HACKING.md, \"Adding a text\"):")
        for f in faults:
            print("  " + f)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
