#!/usr/bin/env python3
"""Builds the corpora of prose with names: real sentences of English, German
and Spanish that hold a name or a loan word, the texts on which letters
outside a language's alphabet and words no list holds most often lead
detection astray ("Zürich and Kraków are lovely cities.").

Sources (each text is what its package ships; nothing is written by hand):
  * English: the commentary of the time zone database, the comment lines of
    its region files (africa, antarctica, asia, australasia, europe,
    northamerica, southamerica, backward, backzone) in the Debian source
    package tzdata 2026b-0+deb12u1, and its NEWS file; public domain;
  * German: the fortunes of the Debian package fortunes-de 0.35-1 (GPL-2+);
  * Spanish: the fortunes of the Debian package fortunes-es 1.36 (the
    package says the texts are presumed to be in the public domain; its
    programs are GPL).

A fortune's attribution ("-- Honoré de Balzac") stays with its last sentence,
as the reader sees it.

Sentences are picked mechanically. A sentence of 2 to 40 words (runs of
letters) is kept when
  * it holds a name or a loan word: a word with a letter outside the
    language's alphabet (English a-z; German a-z, ä, ö, ü, ß; Spanish a-z, á,
    é, í, ó, ú, ü, ñ), or a capitalised word other than the first that the
    language's spelling dictionary knows in no case (a name);
  * it is prose in the language: at least two of its other words, and at
    least four in five of them, are known to that dictionary (this leaves
    out the French, Spanish and Portuguese quotations of the time zone
    commentary, and the English and Latin sayings of the fortunes);
  * it holds no address (no "://", "www." or "@").
The dictionaries are Debian's hunspell-en-us, hunspell-de-de and hunspell-es
(es_ES), asked through libhunspell. A sentence that occurs twice is kept
once. A third of the sentences, chosen by a hash of the text, go to the
tuning file, the rest to the held-out one; detection is never adjusted
against the held-out file. Of a language with more, the first 1,500
held-out and 750 tuning sentences in the order of their hashes are kept.

Each output line is: tag, source, text (tab-separated), as in the other
corpora here. The source names the file the sentence came from.

Needs apt-get (download only, nothing is installed; the source package is
fetched with a source list of its own, in a temporary folder), dpkg-deb and
the hunspell library (libhunspell-dev).
Usage: build_names.py [output directory, default: this script's directory]
"""
import ctypes
import hashlib
import os
import pathlib
import re
import subprocess
import sys
import tarfile
import tempfile

TZ_FILES = ["africa", "antarctica", "asia", "australasia", "europe", "northamerica",
            "southamerica", "backward", "backzone"]
ALPHABETS = {"en": "a-z", "de": "a-zäöüß", "es": "a-záéíóúüñ"}
DICTIONARIES = {"en": "en_US", "de": "de_DE", "es": "es_ES"}
MIN_WORDS, MAX_WORDS = 2, 40
KEPT = {"heldout": 1500, "tuning": 750}
WORD = re.compile(r"[^\W\d_]+(?:['’][^\W\d_]+)*")


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def download(packages, folder):
    run(["apt-get", "download"] + packages, folder)
    for deb in pathlib.Path(folder).glob("*.deb"):
        run(["dpkg-deb", "-x", str(deb), "root"], folder)
    return pathlib.Path(folder) / "root"


def tz_source(folder):
    """The tzdata source package, fetched with a source list of its own."""
    lists = pathlib.Path(folder) / "lists"
    parts = pathlib.Path(folder) / "parts"
    (lists / "partial").mkdir(parents=True)
    parts.mkdir()
    (parts / "source.sources").write_text(
        "Types: deb-src\nURIs: http://deb.debian.org/debian\n"
        "Suites: bookworm bookworm-updates\nComponents: main\n"
        "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n")
    options = ["-o", "Dir::Etc::SourceList=/dev/null", "-o", f"Dir::Etc::SourceParts={parts}",
               "-o", f"Dir::State::Lists={lists}"]
    run(["apt-get"] + options + ["update"], folder)
    run(["apt-get"] + options + ["source", "--download-only", "tzdata=2026b-0+deb12u1"], folder)
    tree = pathlib.Path(folder) / "tz"
    with tarfile.open(next(pathlib.Path(folder).glob("tzdata_*.orig.tar.gz"))) as archive:
        archive.extractall(tree)
    return tree


class Dictionary:
    def __init__(self, root, name):
        lib = ctypes.CDLL("libhunspell-1.7.so.0")
        lib.Hunspell_create.restype = ctypes.c_void_p
        lib.Hunspell_create.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        lib.Hunspell_spell.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        base = root / "usr/share/hunspell" / name
        self.lib = lib
        self.handle = lib.Hunspell_create((str(base) + ".aff").encode(), (str(base) + ".dic").encode())
        # The dictionaries of this list are in UTF-8.
        self.cache = {}

    def knows(self, word):
        if word not in self.cache:
            self.cache[word] = any(self.lib.Hunspell_spell(self.handle, form.encode()) != 0
                                   for form in {word, word.lower(), word.capitalize()})
        return self.cache[word]

    def knows_in_no_case(self, word):
        return not self.knows(word)


def tz_paragraphs(tree):
    """Comment paragraphs of the region files, and the NEWS paragraphs."""
    for name in TZ_FILES:
        lines = []
        for line in (tree / name).read_text(encoding="utf-8").splitlines():
            if line.startswith("#") and not line.startswith("#\t") and line[1:].strip():
                lines.append(line[1:].strip())
                continue
            if lines:
                yield name, " ".join(lines)
            lines = []
        if lines:
            yield name, " ".join(lines)
    paragraph = []
    for line in (tree / "NEWS").read_text(encoding="utf-8").splitlines():
        if line.strip() and line.startswith("    ") and not line.startswith("     "):
            paragraph.append(line.strip())
            continue
        if paragraph:
            yield "NEWS", " ".join(paragraph)
        paragraph = []
        if line.strip() and line.startswith("      "):
            continue


def fortune_paragraphs(folder):
    for path in sorted(folder.iterdir()):
        if path.suffix in (".dat", ".u8") or path.is_symlink() or not path.is_file():
            continue
        if path.name.endswith("-pre"):
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for fortune in re.split(r"\n%\n", text):
            if "\ufffd" in fortune:
                continue
            yield path.name, " ".join(fortune.split())


SENTENCE_END = re.compile(r"(?<=[.!?])\s+(?=[¿¡\"“«(]?[A-ZÀ-ÝĀ-Ž])")


def sentences(paragraph):
    return [part.strip() for part in SENTENCE_END.split(paragraph) if part.strip()]


def picked(sentence, tag, dictionary):
    if "://" in sentence or "www." in sentence or "@" in sentence:
        return False
    words = WORD.findall(sentence)
    if not MIN_WORDS <= len(words) <= MAX_WORDS:
        return False
    outside = re.compile(f"[^{ALPHABETS[tag]}'’]")
    named = False
    ordinary = []
    for index, word in enumerate(words):
        if outside.search(word.lower()):
            named = True
        elif index > 0 and word[0].isupper() and dictionary.knows_in_no_case(word):
            named = True
        elif not word[0].isupper() or index == 0:
            ordinary.append(word)
    if not named or len(ordinary) < 2:
        return False
    known = sum(dictionary.knows(word) for word in ordinary)
    return known * 5 >= len(ordinary) * 4


def digest(text):
    return hashlib.sha256(text.encode()).digest()


def part_of(text):
    return "tuning" if digest(text)[0] % 3 == 0 else "heldout"


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent
    with tempfile.TemporaryDirectory() as scratch:
        debs = download(["fortunes-de=0.35-1", "fortunes-es=1.36", "hunspell-en-us",
                         "hunspell-de-de", "hunspell-es"], scratch)
        tz = tz_source(scratch)
        sources = {
            "en": ("tzdata", tz_paragraphs(tz)),
            "de": ("fortunes-de", fortune_paragraphs(debs / "usr/share/games/fortunes/de")),
            "es": ("fortunes-es", fortune_paragraphs(debs / "usr/share/games/fortunes/es")),
        }
        rows = {"tuning": [], "heldout": []}
        for tag, (package, paragraphs) in sources.items():
            dictionary = Dictionary(debs, DICTIONARIES[tag])
            seen = set()
            found = {"tuning": [], "heldout": []}
            for name, paragraph in paragraphs:
                for sentence in sentences(paragraph):
                    if sentence in seen or not picked(sentence, tag, dictionary):
                        continue
                    seen.add(sentence)
                    found[part_of(sentence)].append((sentence, f"{tag}\t{package}:{name}\t{sentence}"))
            for part, kept in found.items():
                chosen = sorted(kept, key=lambda pair: digest(pair[0]))[:KEPT[part]]
                order = {row: i for i, (_, row) in enumerate(kept)}
                rows[part] += sorted((row for _, row in chosen), key=order.get)
    for part, lines in rows.items():
        header = "# tag\tsource\ttext (built by build_names.py from tzdata, fortunes-de, fortunes-es)"
        (out / f"names-{part}.tsv").write_text("\n".join([header] + lines) + "\n",
                                               encoding="utf-8")
        counts = {tag: sum(line.startswith(tag + "\t") for line in lines) for tag in sources}
        print(part, counts)


if __name__ == "__main__":
    main()
