#!/usr/bin/env python3
"""Writes alphabets.txt: for each identifier language, the letters its writing
uses, from the exemplar characters (main and auxiliary) of the Unicode CLDR
(npm package cldr-misc-full). One line per language: its tag, a tab, its
letters in lower case (composed form, no separators). Serbian, Uzbek and
Azerbaijani join their Latin and Cyrillic alphabets. Latin has no exemplars
in CLDR and gets no line.

Also writes alphabets-licence.txt, the licence of the data, which copies carry.
Needs npm; nothing is installed. Deterministic for a given package version.
Usage: make_alphabets.py [output file, default: alphabets.txt beside this script]
"""
import json
import pathlib
import re
import subprocess
import sys
import tarfile
import tempfile
import unicodedata

VERSION = "48.2.0"
TAGS = ("eo en ru zh-Hans es pt it bn fr de uk ka ar hi ja he yi pl am jv ko nb da sv fi tr "
        "nl hu cs el bg be mr kn ro sl hr sr mk lt lv et ta vi ur th gu uz pa az id te fa ml "
        "or my ne si km tk ak zu sn af la sk ca tl hy").split()
# The CLDR locales of a tag, where they are not the tag itself.
LOCALES = {"zh-Hans": ["zh"], "tl": ["fil"], "sr": ["sr", "sr-Latn"], "uz": ["uz", "uz-Cyrl"],
           "az": ["az", "az-Cyrl"]}


def exemplar_letters(field):
    """The letters of an exemplar set such as "[a b c {ch} d-f]"."""
    if not field:
        return set()
    body = re.sub(r"\\u([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), field.strip()[1:-1])
    body = body.replace("\\", "")
    letters = set()
    for piece in re.findall(r"\{[^}]*\}|\S-\S|\S", body):
        piece = piece.strip("{}")
        if len(piece) == 3 and piece[1] == "-":
            piece = "".join(chr(c) for c in range(ord(piece[0]), ord(piece[2]) + 1))
        for c in unicodedata.normalize("NFC", piece):
            if c.isalpha():
                letters.add(c.lower() if len(c.lower()) == 1 else c)
    return letters


def main():
    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1
                       else pathlib.Path(__file__).with_name("alphabets.txt"))
    with tempfile.TemporaryDirectory() as temp:
        work = pathlib.Path(temp)
        name = subprocess.run(["npm", "pack", "--silent", f"cldr-misc-full@{VERSION}"], cwd=work,
                              check=True, capture_output=True, text=True).stdout.split()[-1]
        with tarfile.open(work / name) as archive:
            archive.extractall(work, filter="data")
        root = work / "package" / "main"
        lines = []
        for tag in TAGS:
            letters = set()
            for locale in LOCALES.get(tag, [tag]):
                path = root / locale / "characters.json"
                if not path.exists():
                    continue
                characters = json.loads(path.read_text(encoding="utf-8"))["main"][locale]["characters"]
                letters |= exemplar_letters(characters.get("exemplarCharacters"))
                letters |= exemplar_letters(characters.get("auxiliary"))
            if letters:
                lines.append(f"{tag}\t{''.join(sorted(letters))}\n")
        licence = (work / "package" / "LICENSE").read_text(encoding="utf-8")
    out.write_text("".join(lines), encoding="utf-8")
    out.with_name("alphabets-licence.txt").write_text(
        f"alphabets.txt is derived from cldr-misc-full {VERSION}, under this licence:\n\n{licence}",
        encoding="utf-8")


if __name__ == "__main__":
    main()
