#!/usr/bin/env python3
"""The manual pages and --help list the same options; --version prints the project's version.

    manpage_test.py VERSION PROGRAM MANPAGE [PROGRAM MANPAGE ...]

An option is a word "--name" or "-x" (one letter) standing alone. --help lists every option
it names; a manual page those in its SYNOPSIS and in the tags of its entries (the line after
.TP: an option, a command with its options), so that its prose may name another program's
options. The roff escapes are taken off first (\\- is a dash, \\fB...\\fR fonts).
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--[a-z][\w-]*|-[a-zA-Z])(?![\w-])")


def options(text):
    return set(OPTION.findall(text))


def plain(line):
    line = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", line)  # font changes
    line = line.replace("\\-", "-").replace("\\&", "")
    return re.sub(r"^\.[A-Za-z]+", "", line)  # the macro name itself


def listed_in_man(roff):
    """The options of the SYNOPSIS and of the entries' tags."""
    lines = roff.splitlines()
    listed = set()
    section = ""
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
        elif section == "SYNOPSIS" or (i > 0 and lines[i - 1].startswith(".TP")):
            listed |= options(plain(line))
    return listed


def run(args):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=60)
    if r.returncode != 0:
        raise SystemExit(f"{' '.join(args)} exited {r.returncode}: {r.stderr}")
    return r.stdout


def main():
    version, pairs = sys.argv[1], sys.argv[2:]
    faults = []
    for exe, page in zip(pairs[0::2], pairs[1::2]):
        name = os.path.basename(exe)
        in_help = options(run([exe, "--help"]))
        with open(page, encoding="utf-8") as f:
            in_man = listed_in_man(f.read())
        source = f"packaging/man/{os.path.basename(page)}.in"
        for opt in sorted(in_help - in_man):
            faults.append(f"{name} --help lists {opt}, its manual page {source} does not")
        for opt in sorted(in_man - in_help):
            faults.append(f"the manual page of {name} ({source}) lists {opt}, --help does not")
        shown = run([exe, "--version"])
        if shown != f"{name} {version}\n":
            faults.append(f"{name} --version printed {shown!r}, not '{name} {version}'")
    for f in faults:
        print(f)
    if faults:
        sys.exit(1)
    print(f"{len(pairs) // 2} programs: manual pages and --help agree")


if __name__ == "__main__":
    main()
