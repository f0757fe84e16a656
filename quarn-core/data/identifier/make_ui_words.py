#!/usr/bin/env python3
"""Writes ui-words.txt: for some identifier languages, the words of a web
browser's interface in that language (the Firefox language packs of Debian,
firefox-esr-l10n-*) that the language's lines in words.txt lack. One line per
language: its tag, a tab, the words separated by spaces (lower case,
composed form, sorted). A list of frequent words from film subtitles lacks
most of the words of menus, buttons and dialogues ("Minimieren", "Importera",
"Resetare"), which are what a reader often points at.

A word is a run of letters of the language's main script (the script of most
letters of its strings); a run with a combining mark in it is dropped, as
detection would read it otherwise. The values of the packs' Fluent (.ftl) and
.properties files are read; placeables, markup, entities, format specifiers
and addresses are removed first.

Also writes ui-words-licence.txt, the terms of the strings (MPL 2.0), which
copies carry.
Needs apt-get (download only, nothing is installed) and dpkg-deb.
Deterministic for given package versions.
Usage: make_ui_words.py [output file]
"""
import pathlib
import re
import subprocess
import sys
import tempfile
import unicodedata
import zipfile

# The language packs, by Debian package name, and the identifier tag of each.
# Chosen on the tuning sets (the everyday texts and the declaration snippets
# of tests/data/langid): a language whose line cost right answers there is
# left out.
PACKS = {
    "af": "af", "ar": "ar", "be": "be", "bg": "bg", "ca": "ca", "cs": "cs", "da": "da",
    "de": "de", "en-gb": "en", "es-es": "es", "et": "et", "fa": "fa", "fi": "fi", "fr": "fr",
    "eo": "eo", "hu": "hu", "id": "id", "it": "it", "lt": "lt", "lv": "lv", "mk": "mk",
    "nb-no": "nb", "nl": "nl", "pl": "pl", "pt-pt": "pt", "pt-br": "pt", "ro": "ro", "ru": "ru",
    "sk": "sk", "sl": "sl", "sr": "sr", "sv-se": "sv", "tr": "tr", "uk": "uk", "vi": "vi",
}

LICENCE = """The words in ui-words.txt are taken from the interface strings of
the Firefox language packs of Debian (packages firefox-esr-l10n-*, version
{version}), by the Mozilla project and its localisation teams.
They are covered by the Mozilla Public License 2.0, whose text follows (after
the packages' copyright notice); ui-words.txt, which make_ui_words.py builds
from those packages, is the Source Code Form of the words, and is published
with the source of this program under the same licence.

"""


def values(name, text):
    """The translated texts of a .properties or Fluent file."""
    found = []
    for line in text.splitlines():
        stripped = line.strip()
        if not stripped or stripped[0] in "#!":
            continue
        if name.endswith(".properties"):
            if "=" in line:
                found.append(line.split("=", 1)[1])
            continue
        if re.match(r"^-?[A-Za-z0-9_-]+\s*=", line) or re.match(r"^\s+\.[A-Za-z0-9_-]+\s*=", line):
            found.append(line.split("=", 1)[1])
        elif re.match(r"^\s*\*?\[[^\]]+\]", line):
            found.append(re.sub(r"^\s*\*?\[[^\]]+\]", "", line))
        elif line.startswith(" ") and not stripped.startswith("}"):
            found.append(line)
    return found


def cleaned(value):
    for _ in range(2):  # placeables nest once at most
        value = re.sub(r"\{[^{}]*\}", " ", value)
    value = re.sub(r"<[^>]+>", " ", value)
    value = re.sub(r"&[a-zA-Z#0-9]+;", " ", value)
    value = re.sub(r"%(\d+\$)?[sSdD]", " ", value)
    return re.sub(r"https?://\S+", " ", value)


def words_of(text):
    """Runs of letters and combining marks; only those without a mark."""
    run = []
    for c in unicodedata.normalize("NFC", text) + " ":
        if c.isalpha() or unicodedata.category(c).startswith("M"):
            run.append(c)
            continue
        if run and all(letter.isalpha() for letter in run):
            yield "".join(run).lower()
        run = []


def script_of(letter):
    """The first word of the Unicode name, which names the script ("LATIN")."""
    return unicodedata.name(letter, "?").split()[0]


def pack_words(xpi):
    words = set()
    with zipfile.ZipFile(xpi) as archive:
        for name in archive.namelist():
            if name.endswith((".ftl", ".properties")):
                text = archive.read(name).decode("utf-8", "replace")
                for value in values(name, text):
                    words.update(words_of(cleaned(value)))
    return {word for word in words if word.isalpha()}


def in_main_script(words):
    counts = {}
    for word in words:
        for c in word:
            counts[script_of(c)] = counts.get(script_of(c), 0) + 1
    main = max(counts, key=counts.get)
    return {word for word in words if all(script_of(c) == main for c in word)}


def listed_words(words_txt):
    listed = {}
    for line in words_txt.read_text(encoding="utf-8").splitlines():
        tag, _, words = line.partition("\t")
        listed.setdefault(tag, set()).update(words.split())
    return listed


def main():
    here = pathlib.Path(__file__).parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "ui-words.txt"
    listed = listed_words(here / "words.txt")
    by_tag = {}
    with tempfile.TemporaryDirectory() as temp:
        work = pathlib.Path(temp)
        packages = [f"firefox-esr-l10n-{pack}" for pack in PACKS]
        subprocess.run(["apt-get", "download", "-qq", *packages], cwd=work, check=True)
        version = None
        for pack, tag in PACKS.items():
            deb = next(work.glob(f"firefox-esr-l10n-{pack}_*.deb"))
            version = deb.name.split("_")[1].replace("%3a", ":")
            unpacked = work / pack
            subprocess.run(["dpkg-deb", "-x", str(deb), str(unpacked)], check=True)
            for xpi in unpacked.glob("usr/lib/firefox-esr/browser/extensions/langpack-*.xpi"):
                words = in_main_script(pack_words(xpi)) - listed.get(tag, set())
                by_tag.setdefault(tag, set()).update(words)
        copyright_file = next(work.glob("*/usr/share/doc/firefox-esr-l10n-*/copyright"))
        paragraphs = copyright_file.read_text(encoding="utf-8").split("\n\n")
        terms_of_all = next(p for p in paragraphs if p.startswith("Files: *\n"))
        header = paragraphs[0] + "\n\n" + terms_of_all
    lines = [f"{tag}\t{' '.join(sorted(by_tag[tag]))}\n" for tag in sorted(by_tag)]
    out.write_text("".join(lines), encoding="utf-8")
    terms = pathlib.Path("/usr/share/common-licenses/MPL-2.0").read_text(encoding="utf-8")
    out.with_name("ui-words-licence.txt").write_text(
        LICENCE.format(version=version) + header + "\n\n" + terms, encoding="utf-8")


if __name__ == "__main__":
    main()
