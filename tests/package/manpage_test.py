#!/usr/bin/env python3
"""--help shows the manual page word for word; --version prints the project's version.

    manpage_test.py VERSION PROGRAM MANPAGE [PROGRAM MANPAGE ...]

The manual page is formatted by groff as man(1) shows it (without hyphenation, the heading and
the footer left out); --help is the same text as the program prints it, less the lines where it
names the configuration folder of its run ("For this run:" and the folder). The two must hold
the same words in the same order; the first difference is shown with the words before it.
"""
import os
import re
import subprocess
import sys


def run(args):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=60)
    if r.returncode != 0:
        raise SystemExit(f"{' '.join(args)} exited {r.returncode}: {r.stderr}")
    return r.stdout


def man_words(page):
    r = subprocess.run(["groff", "-Kutf8", "-man", "-Tutf8", "-P-cbou", "-rHY=0", "-rLL=200n", page],
                       capture_output=True, text=True, env=dict(os.environ, LC_ALL="C.UTF-8"),
                       timeout=60, check=True)
    lines = [line for line in r.stdout.splitlines() if line.strip()]
    return " ".join(lines[1:-1]).split()  # without the heading and the footer


def help_words(text):
    text = re.sub(r"^ *For this run:\n.*\n", "", text, flags=re.M)
    return text.split()


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return None if len(a) == len(b) else min(len(a), len(b))


def main():
    version, pairs = sys.argv[1], sys.argv[2:]
    faults = []
    for exe, page in zip(pairs[0::2], pairs[1::2]):
        name = os.path.basename(exe)
        source = f"packaging/man/{os.path.basename(page)}.in"
        shown = run([exe, "--help"])
        if "@RUN@" in shown:
            faults.append(f"{name} --help shows the mark @RUN@ instead of its folder")
        in_help, in_man = help_words(shown), man_words(page)
        at = first_difference(in_help, in_man)
        if at is not None:
            before = " ".join(in_help[max(0, at - 8):at])
            faults.append(f"{name} --help and {source} differ after '... {before}':\n"
                          f"    --help: {' '.join(in_help[at:at + 8]) or '(the end)'}\n"
                          f"    manual: {' '.join(in_man[at:at + 8]) or '(the end)'}")
        version_shown = run([exe, "--version"])
        if version_shown != f"{name} {version}\n":
            faults.append(f"{name} --version printed {version_shown!r}, not '{name} {version}'")
    for f in faults:
        print(f)
    if faults:
        sys.exit(1)
    print(f"{len(pairs) // 2} programs: --help is the manual page, word for word")


if __name__ == "__main__":
    main()
