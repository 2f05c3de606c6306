#!/usr/bin/python3
"""The window's own font: the glyphs of its texts, cut from the system's font for Chinese.

    subset-font.py FONT INDEX OUTPUT SOURCE_DIR...

Takes every character beyond ASCII that the sources under SOURCE_DIR hold (.cpp, .h, .ui),
with printable ASCII, from face INDEX of FONT (a .ttc or .otf: Noto Sans CJK SC), and writes
OUTPUT, a font of those glyphs only, named "TQ4710K CJK SC". The outlines, hints, metrics and
layout tables (kerning included) of the glyphs kept are the font's own, so a text draws with
the same pixels: the window registers it in place of the whole font, which puts one font file
of a few hundred KiB into memory instead of pages of a 20 MiB one. A character it lacks falls
back to the system's font.

Needs fontTools (Debian's python3-fonttools, seen by /usr/bin/python3).
"""
import pathlib
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "TQ4710K CJK SC"
SUFFIXES = (".cpp", ".h", ".ui")


def characters(dirs):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    for d in dirs:
        for p in sorted(pathlib.Path(d).rglob("*")):
            if p.suffix in SUFFIXES and p.is_file():
                text = p.read_text(encoding="utf-8", errors="ignore")
                chars |= {c for c in text if ord(c) > 0x7E and c.isprintable()}
    return chars


def rename(font):
    """Gives the cut font a family name of its own, so that it never stands in for the whole
    font under the whole font's name; the copyright, the licence and its address stay."""
    name = font["name"]
    names = {1: FAMILY, 2: "Regular", 3: f"{FAMILY.replace(' ', '')}-Regular;subset",
             4: f"{FAMILY} Regular", 6: f"{FAMILY.replace(' ', '')}-Regular", 16: FAMILY,
             17: "Regular"}
    name.names = [n for n in name.names if n.nameID not in names and n.nameID not in (18, 21, 22)]
    for nid, text in names.items():
        name.setName(text, nid, 3, 1, 0x409)
        name.setName(text, nid, 1, 0, 0)


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    source, index, output, dirs = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    options = subset.Options()
    options.font_number = index
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    options.notdef_glyph = True
    options.notdef_outline = True
    options.hinting = True
    options.legacy_kern = True
    options.prune_unicode_ranges = False
    options.recalc_bounds = False
    options.recalc_timestamp = False
    options.recalc_average_width = False
    options.recalc_max_context = False
    font = TTFont(source, fontNumber=index, lazy=False)
    sub = subset.Subsetter(options)
    sub.populate(text="".join(sorted(characters(dirs))))
    sub.subset(font)
    rename(font)
    out = pathlib.Path(output)
    out.parent.mkdir(parents=True, exist_ok=True)
    tmp = out.with_suffix(out.suffix + ".tmp")
    font.save(str(tmp))
    tmp.replace(out)


if __name__ == "__main__":
    main()
