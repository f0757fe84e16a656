#!/usr/bin/env python3
"""Writes ui-words.txt: for some identifier languages, the words of a web
browser's, an office suite's and a mail program's interface in that language
(Debian's Firefox, LibreOffice and Thunderbird language packs,
firefox-esr-l10n-*, libreoffice-l10n-* and thunderbird-l10n-*) that the
language's lines in words.txt lack. One line per language: its tag, a tab,
the words separated by spaces (lower case, composed form, sorted). A list of
frequent words from film subtitles lacks most of the words of menus, buttons
and dialogues ("Minimieren", "Importera", "Resetare"), which are what a
reader often points at.

A word is a run of letters of the language's main script (the script of most
letters of its strings); a run with a combining mark in it is dropped, as
detection would read it otherwise. The values of the Firefox and Thunderbird
packs' Fluent (.ftl) and .properties files and the translations of the
LibreOffice packs' message catalogues (.mo) are read; placeables, markup,
entities, format specifiers, mnemonic marks and addresses are removed first.

Also writes ui-words-licence.txt, the terms of the strings (MPL 2.0), which
copies carry.
Needs apt-get (download only, nothing is installed) and dpkg-deb.
Deterministic for given package versions.
Usage: make_ui_words.py [output file]
"""
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import unicodedata
import zipfile

# The identifier tag of each language, and the suffixes of the names of its
# Firefox, LibreOffice and Thunderbird packs. Chosen on the tuning sets (the
# everyday texts and the declaration snippets of tests/data/langid): a
# language, or a language's pack of one suite, whose words cost right
# answers there is left out. For the languages without a line in words.txt
# (Azerbaijani, Croatian, Tagalog, Urdu, Uzbek, Zulu) these words are their
# only list, which speaks only for them (src/word_lists.cpp).
LANGUAGES = {
    "af": (["af"], ["af"], ["af"]),
    "ar": (["ar"], ["ar"], []),
    "az": (["az"], [], []),
    "be": (["be"], ["be"], ["be"]),
    "bg": (["bg"], ["bg"], ["bg"]),
    "ca": (["ca"], ["ca"], []),
    "cs": (["cs"], ["cs"], ["cs"]),
    "da": (["da"], ["da"], ["da"]),
    "de": (["de"], ["de"], ["de"]),
    "en": (["en-gb"], ["en-gb"], ["en-gb"]),
    "eo": (["eo"], ["eo"], []),
    "es": (["es-es"], ["es"], ["es-es"]),
    "et": (["et"], ["et"], []),
    "fa": (["fa"], ["fa"], []),
    "fi": (["fi"], ["fi"], ["fi"]),
    "fr": (["fr"], ["fr"], ["fr"]),
    "hr": (["hr"], ["hr"], []),
    "hu": (["hu"], ["hu"], ["hu"]),
    "id": (["id"], ["id"], []),
    "it": (["it"], ["it"], ["it"]),
    "lt": (["lt"], ["lt"], ["lt"]),
    "lv": (["lv"], ["lv"], ["lv"]),
    "mk": (["mk"], ["mk"], []),
    "nb": (["nb-no"], ["nb"], ["nb-no"]),
    "nl": (["nl"], ["nl"], ["nl"]),
    "pl": (["pl"], ["pl"], ["pl"]),
    "pt": (["pt-pt", "pt-br"], ["pt", "pt-br"], ["pt-pt", "pt-br"]),
    "ro": (["ro"], ["ro"], []),
    "ru": (["ru"], ["ru"], ["ru"]),
    "sk": (["sk"], ["sk"], ["sk"]),
    "sl": (["sl"], ["sl"], ["sl"]),
    "sr": (["sr"], ["sr"], ["sr"]),
    "sv": (["sv-se"], ["sv"], ["sv-se"]),
    "tl": (["tl"], [], []),
    "tr": (["tr"], ["tr"], ["tr"]),
    "uk": (["uk"], ["uk"], ["uk"]),
    "ur": (["ur"], [], []),
    "uz": (["uz"], ["uz"], []),
    "vi": (["vi"], ["vi"], ["vi"]),
    "zu": ([], ["zu"], []),
}

LICENCE = """The words in ui-words.txt are taken from the interface strings of
the Firefox, LibreOffice and Thunderbird language packs of Debian (packages
firefox-esr-l10n-*, version {firefox}, and thunderbird-l10n-*, version
{thunderbird}, by the Mozilla project and its localisation teams, and
libreoffice-l10n-*, version {libreoffice}, by LibreOffice's contributors and
localisation teams). They are used under the Mozilla Public License 2.0
(which Thunderbird's offer beside the GPL 2 and the LGPL 2.1), whose text
follows (after the packages' copyright notices); ui-words.txt, which
make_ui_words.py builds from those packages, is the Source Code Form of the
words, and is published with the source of this program under the same
licence.

"""


def fluent_values(name, text):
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


def mo_values(data):
    """The translations of a compiled message catalogue, every plural form."""
    order = "<" if struct.unpack("<I", data[:4])[0] == 0x950412DE else ">"
    count, _, translations = struct.unpack(order + "3I", data[8:20])
    for index in range(count):
        at = translations + 8 * index
        length, offset = struct.unpack(order + "2I", data[at:at + 8])
        yield from data[offset:offset + length].decode("utf-8", "replace").split("\0")


def cleaned(value):
    for _ in range(2):  # placeables nest once at most
        value = re.sub(r"\{[^{}]*\}", " ", value)
    value = re.sub(r"<[^>]+>", " ", value)
    value = re.sub(r"&[a-zA-Z#0-9]+;", " ", value)
    value = re.sub(r"[~_&](?=\w)", "", value)  # mnemonics: "~Datei", "Ö_ffnen"
    value = re.sub(r"\$\(\w+\)|%\w+%?|%(\d+\$)?[sSdD]", " ", value)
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


def mozilla_words(unpacked):
    """The words of the language pack of Firefox or Thunderbird."""
    words = set()
    for xpi in unpacked.glob("usr/lib/**/extensions/langpack-*.xpi"):
        with zipfile.ZipFile(xpi) as archive:
            for name in archive.namelist():
                if name.endswith((".ftl", ".properties")):
                    text = archive.read(name).decode("utf-8", "replace")
                    for value in fluent_values(name, text):
                        words.update(words_of(cleaned(value)))
    return words


def libreoffice_words(unpacked):
    words = set()
    for mo in unpacked.glob("usr/lib/libreoffice/program/resource/*/LC_MESSAGES/*.mo"):
        for value in mo_values(mo.read_bytes()):
            words.update(words_of(cleaned(value)))
    return words


def in_main_script(words):
    counts = {}
    for word in words:
        for c in word:
            counts[script_of(c)] = counts.get(script_of(c), 0) + 1
    main = max(counts, key=counts.get)
    return {word for word in words if all(script_of(c) == main for c in word)}


# Serbian is written in both alphabets, which map letter for letter; its
# packs are in Cyrillic letters, and its line gets their Latin forms too.
SERBIAN_LATIN = {
    "а": "a", "б": "b", "в": "v", "г": "g", "д": "d", "ђ": "đ", "е": "e", "ж": "ž", "з": "z",
    "и": "i", "ј": "j", "к": "k", "л": "l", "љ": "lj", "м": "m", "н": "n", "њ": "nj", "о": "o",
    "п": "p", "р": "r", "с": "s", "т": "t", "ћ": "ć", "у": "u", "ф": "f", "х": "h", "ц": "c",
    "ч": "č", "џ": "dž", "ш": "š",
}


def serbian_latin(words):
    return {"".join(SERBIAN_LATIN[c] for c in word) for word in words
            if all(c in SERBIAN_LATIN for c in word)}


def listed_words(words_txt):
    listed = {}
    for line in words_txt.read_text(encoding="utf-8").splitlines():
        tag, _, words = line.partition("\t")
        listed.setdefault(tag, set()).update(words.split())
    return listed


def unpack(work, package):
    """The package's files, and its version."""
    deb = next(work.glob(f"{package}_*.deb"))
    unpacked = work / package
    subprocess.run(["dpkg-deb", "-x", str(deb), str(unpacked)], check=True)
    return unpacked, deb.name.split("_")[1].replace("%3a", ":")


def copyright_notice(unpacked):
    """The header of the package's copyright file and its stanza for all files."""
    paragraphs = next(unpacked.glob("usr/share/doc/*/copyright")).read_text(
        encoding="utf-8").split("\n\n")
    return paragraphs[0] + "\n\n" + next(p for p in paragraphs if p.startswith("Files: *\n"))


def main():
    here = pathlib.Path(__file__).parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "ui-words.txt"
    listed = listed_words(here / "words.txt")
    suites = {"firefox-esr-l10n": (0, mozilla_words), "libreoffice-l10n": (1, libreoffice_words),
              "thunderbird-l10n": (2, mozilla_words)}
    lines, versions, notices = [], {}, {}
    with tempfile.TemporaryDirectory() as temp:
        work = pathlib.Path(temp)
        packages = [f"{suite}-{pack}" for suite, (index, _) in suites.items()
                    for packs in LANGUAGES.values() for pack in packs[index]]
        subprocess.run(["apt-get", "download", "-qq", *packages], cwd=work, check=True)
        for tag, packs in sorted(LANGUAGES.items()):
            words = set()
            for suite, (index, read) in suites.items():
                for pack in packs[index]:
                    unpacked, versions[suite] = unpack(work, f"{suite}-{pack}")
                    notices.setdefault(suite, copyright_notice(unpacked))
                    words |= in_main_script(read(unpacked))
            if tag == "sr":
                words |= serbian_latin(words)
            lines.append(f"{tag}\t{' '.join(sorted(words - listed.get(tag, set())))}\n")
    out.write_text("".join(lines), encoding="utf-8")
    terms = pathlib.Path("/usr/share/common-licenses/MPL-2.0").read_text(encoding="utf-8")
    licence = LICENCE.format(firefox=versions["firefox-esr-l10n"],
                             libreoffice=versions["libreoffice-l10n"],
                             thunderbird=versions["thunderbird-l10n"])
    out.with_name("ui-words-licence.txt").write_text(
        licence + "\n\n".join(notices.values()) + "\n\n" + terms, encoding="utf-8")


if __name__ == "__main__":
    main()
