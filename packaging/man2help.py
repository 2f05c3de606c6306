#!/usr/bin/env python3
"""Renders a manual page (man/PROGRAM.1.in, roff with the man macros) as the plain text that
PROGRAM --help prints, and writes it as a C++ header.

    man2help.py PAGE OUTPUT NAMESPACE   the header: NAMESPACE::kManual, the text
    man2help.py PAGE                 the text on standard output

The manual page is the one description of a program's options: --help shows the same words.
Sections start at column 0, their text at 4; the tag of an entry (.TP) at the text's indent and
its body 4 further; a long tag (a command and its options) is wrapped before a "[", so that each
further line begins with one. Examples (.EX) keep their lines, 4 further in. The comment
`.\\" @RUN@` marks where the program names the folder of its run.
"""
import re
import sys
import unicodedata

WIDTH = 80
STEP = 4

ESCAPES = [
    (re.compile(r"\\f(\[[^]]*\]|\(..|.)"), ""),  # font changes
    (re.compile(r"\\\(->"), "\u2192"),
    (re.compile(r"\\\(em"), "\u2014"),
    (re.compile(r"\\&"), ""),
    (re.compile(r"\\-"), "-"),
    (re.compile(r"\\ "), " "),
    (re.compile(r"\\e"), "\\\\"),
]


def columns(text):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def plain(text):
    for pattern, replacement in ESCAPES:
        text = pattern.sub(replacement, text)
    return text


def arguments(rest):
    """The arguments of a macro line: words, or quoted strings that keep their blanks."""
    return [m.group(1) if m.group(1) is not None else m.group(2)
            for m in re.finditer(r'"([^"]*)"|(\S+)', rest)]


class Renderer:
    def __init__(self):
        self.lines = []
        self.words = []
        self.base = STEP  # the left margin of the section's text (.RS moves it)
        self.indent = STEP  # the indent of the paragraph being filled
        self.saved = []  # margins before each .RS
        self.tag_next = False
        self.example = False

    def flush(self):
        """The words of the paragraph filled into lines (a Chinese character is two columns
        wide on a terminal)."""
        line = ""
        for word in self.words:
            if line and columns(line) + 1 + columns(word) > WIDTH:
                self.lines.append(line)
                line = ""
            line = line + " " + word if line else " " * self.indent + word
        if line:
            self.lines.append(line)
        self.words = []

    def blank(self):
        self.flush()
        if self.lines and self.lines[-1] != "":
            self.lines.append("")

    def tag(self, text):
        """An entry's tag at the margin; a long one wrapped before its bracketed groups."""
        groups, depth, word = [], 0, ""
        for c in text:
            if c == " " and depth == 0:
                if word:
                    groups.append(word)
                word = ""
                continue
            depth += (c == "[") - (c == "]")
            word += c
        if word:
            groups.append(word)
        head = " " * self.base + groups[0]
        more = " " * (len(head) + 1)
        line = head
        for g in groups[1:]:
            if columns(line) + 1 + columns(g) > WIDTH and g.startswith("["):
                self.lines.append(line)
                line = more + g
            else:
                line += " " + g
        self.lines.append(line)

    def text(self, text):
        if self.tag_next:
            self.tag_next = False
            self.flush()
            self.tag(text.strip())
            self.indent = self.base + STEP
        elif self.example:
            self.lines.append((" " * (self.indent + STEP) + text).rstrip())
        else:
            self.words += text.split()

    def macro(self, name, rest):
        args = arguments(rest)
        if name in ("B", "I"):
            self.text(plain(" ".join(args)))
        elif name in ("BR", "RB", "IR", "RI", "BI", "IB"):
            self.text(plain("".join(args)))
        elif name == "SH":
            self.blank()
            self.base = self.indent = STEP
            self.saved = []
            self.lines.append(plain(" ".join(args)))
        elif name in ("PP", "P", "LP"):
            self.blank()
            self.indent = self.base
        elif name == "TP":
            self.flush()
            self.indent = self.base
            self.tag_next = True
        elif name == "RS":
            self.flush()
            self.saved.append(self.base)
            self.base = self.indent
        elif name == "RE":
            self.flush()
            self.base = self.saved.pop() if self.saved else STEP
            self.indent = self.base
        elif name == "EX":
            self.flush()
            self.example = True
        elif name == "EE":
            self.example = False
        elif name == "TH":
            pass
        else:
            raise SystemExit(f"man2help.py: the macro .{name} is not known here")

    def render(self, roff):
        for line in roff.splitlines():
            if line.startswith('.\\"'):
                if "@RUN@" in line:
                    self.flush()
                    self.lines.append(" " * self.indent + "@RUN@")
                continue
            line = re.sub(r'\\".*', "", line)
            m = re.match(r"\.([A-Za-z]+)\s*(.*)", line)
            if m:
                self.macro(m.group(1), m.group(2))
            elif line.strip():
                self.text(plain(line))
            else:
                self.blank()
        self.flush()
        return "\n".join(self.lines).strip("\n") + "\n"


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = Renderer().render(f.read())
    if len(sys.argv) == 2:
        sys.stdout.write(text)
        return
    output, namespace = sys.argv[2], sys.argv[3]
    if ")manual\"" in text:
        sys.exit("man2help.py: the text holds the end of the raw string")
    source = "packaging/" + sys.argv[1].split("/packaging/")[-1]
    with open(output, "w", encoding="utf-8") as f:
        f.write(f"// Written from {source} by packaging/man2help.py: the text of --help.\n"
                "#pragma once\n\n"
                f"namespace {namespace} {{\n"
                f"inline constexpr char kManual[] = R\"manual({text})manual\";\n"
                "}\n")


if __name__ == "__main__":
    main()
