#!/usr/bin/env python3
"""The translations as shipped: every language complete and checked by
msgfmt, the catalogue template in step with the sources, the product name
and the keyboard mnemonics kept, and the desktop entry carrying the
translated lines."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

ARGS = None
PRODUCT = "Mournvale"


def read_po(path):
    """The entries of a .po or .pot file as (msgid, msgstr, flags), without
    the header; msgcat writes every string on one line."""
    text = subprocess.run(["msgcat", "--no-wrap", "--no-location", path], capture_output=True, text=True,
                          check=True).stdout
    entries = []
    for block in text.split("\n\n"):
        lines = block.strip().splitlines()
        flags = " ".join(l for l in lines if l.startswith("#,"))
        fields = {}
        for l in lines:
            m = re.match(r'^(msgid|msgstr) "(.*)"$', l)
            if m:
                fields[m.group(1)] = m.group(2).encode().decode("unicode_escape").encode("latin-1").decode()
        if fields.get("msgid"):
            entries.append((fields["msgid"], fields.get("msgstr", ""), flags))
    return entries


def languages():
    with open(os.path.join(ARGS.source, "po", "LINGUAS")) as f:
        return [l.strip() for l in f if l.strip() and not l.startswith("#")]


def listed_files():
    with open(os.path.join(ARGS.source, "po", "POTFILES")) as f:
        return {l.strip() for l in f if l.strip() and not l.startswith("#")}


class CatalogueTest(unittest.TestCase):
    def test_the_shipped_languages(self):
        self.assertEqual(languages(), ["de", "fr", "es", "pt_BR", "pl", "ru"])

    def test_template_is_in_step_with_the_sources(self):
        with tempfile.TemporaryDirectory() as tmp:
            fresh = os.path.join(tmp, "fresh.pot")
            subprocess.run([ARGS.cmake, "-DSOURCE_DIR=" + ARGS.source, "-DOUTPUT=" + fresh, "-P",
                            os.path.join(ARGS.source, "po", "update_catalogues.cmake")], check=True,
                           capture_output=True)
            committed = {m for m, _, _ in read_po(os.path.join(ARGS.source, "po", "mournvale.pot"))}
            self.assertEqual({m for m, _, _ in read_po(fresh)}, committed,
                             "po/mournvale.pot is out of date: build the target mv_update_catalogues")

    def test_every_file_with_a_translated_text_is_listed(self):
        call = re.compile(r"\btr(_noop|_format)?\(\"")
        found = set()
        for top in ("core", "updater", "bridge", "webview", "window", "commands", "app"):
            for folder, _, files in os.walk(os.path.join(ARGS.source, top)):
                for name in files:
                    if not name.endswith((".cpp", ".hpp")):
                        continue
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8") as f:
                        if call.search(f.read()):
                            found.add(os.path.relpath(path, ARGS.source))
        self.assertTrue(found)
        self.assertEqual(found - listed_files(), set(), "files missing from po/POTFILES")

    def test_each_language_is_complete_checked_and_keeps_the_product_name_and_mnemonics(self):
        template = {m for m, _, _ in read_po(os.path.join(ARGS.source, "po", "mournvale.pot"))}
        for lang in languages():
            with self.subTest(lang):
                po = os.path.join(ARGS.source, "po", lang + ".po")
                # msgfmt --check compares every format's directives with the English one.
                subprocess.run(["msgfmt", "--check", "-o", os.devnull, po], check=True, capture_output=True)
                entries = read_po(po)
                self.assertEqual({m for m, _, _ in entries}, template, "messages differ from the template")
                for msgid, msgstr, flags in entries:
                    self.assertNotIn("fuzzy", flags, msgid)
                    self.assertNotEqual(msgstr, "", "untranslated: %s" % msgid)
                    self.assertEqual(PRODUCT in msgstr, PRODUCT in msgid, msgid)
                    self.assertEqual(msgstr.count("_"), msgid.count("_"), "mnemonic of %s" % msgid)
                    if "%" not in msgid:
                        self.assertNotIn("%", msgstr, msgid)
                html_lang = dict((m, s) for m, s, _ in entries)["en"]
                self.assertEqual(html_lang, lang.replace("_", "-"))

    def test_desktop_entry_has_the_translated_description_but_not_the_name(self):
        with open(ARGS.desktop_entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertIn("Name=Mournvale", lines)
        self.assertIn("Comment=Play the online game Mournvale", lines)
        self.assertIn("Comment[de]=Spiele das Onlinespiel Mournvale", lines)
        self.assertIn("GenericName[fr]=Jeu en ligne", lines)
        for lang in languages():
            for key in ("Comment", "GenericName"):
                self.assertEqual(len([l for l in lines if l.startswith("%s[%s]=" % (key, lang))]), 1, (key, lang))
        self.assertEqual([l for l in lines if l.startswith(("Name[", "Keywords["))], [])
        subprocess.run(["desktop-file-validate", ARGS.desktop_entry], check=True)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--desktop-entry", required=True)
    parser.add_argument("--cmake", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
