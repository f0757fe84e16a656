#!/usr/bin/env python3
"""Writes english.txt: the word forms of the American English spelling
dictionary (Debian package hunspell-en-us, from SCOWL) that the English
list of words.txt lacks, one line: the tag en, a tab, the forms separated by
spaces (lower case, composed form, sorted; only forms that are one run of
letters). The English list, of 10,000 words, lacks most forms of English
words; with these, a single word that neither holds is hardly English.

Also writes english-licence.txt, the dictionary's terms (its Debian
copyright file), which copies carry.
Needs the hunspell-en-us and hunspell-tools packages (apt-get install
hunspell-en-us hunspell-tools; unmunch expands the dictionary's affixes);
nothing is installed. Deterministic for a given package version.
Usage: make_english_forms.py [output file]
"""
import pathlib
import subprocess
import sys
import unicodedata

DICTIONARY = "/usr/share/hunspell/en_US"
COPYRIGHT = "/usr/share/doc/hunspell-en-us/copyright"

LICENCE = """The word forms in english.txt are expanded from the American English
spelling dictionary of the Debian package hunspell-en-us (SCOWL, by Kevin
Atkinson and others), whose terms follow.

"""


def english_list(words_txt):
    for line in words_txt.read_text(encoding="utf-8").splitlines():
        tag, _, words = line.partition("\t")
        if tag == "en":
            return set(words.split())
    return set()


def dictionary_forms():
    expanded = subprocess.run(["unmunch", f"{DICTIONARY}.dic", f"{DICTIONARY}.aff"],
                              check=True, capture_output=True).stdout.decode("utf-8")
    forms = set()
    for line in expanded.splitlines():
        form = unicodedata.normalize("NFC", line.strip().lower())
        if form.isalpha():
            forms.add(form)
    return forms


def main():
    here = pathlib.Path(__file__).parent
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "english.txt"
    forms = sorted(dictionary_forms() - english_list(here / "words.txt"))
    out.write_text("en\t" + " ".join(forms) + "\n", encoding="utf-8")
    terms = pathlib.Path(COPYRIGHT).read_text(encoding="utf-8")
    out.with_name("english-licence.txt").write_text(LICENCE + terms, encoding="utf-8")


if __name__ == "__main__":
    main()
