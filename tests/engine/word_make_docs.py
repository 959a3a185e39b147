#!/usr/bin/python3
"""Saves a .docx as a plain .doc and as a password-protected .doc through LibreOffice's UNO API,
the one way to get an encrypted .doc that LibreOffice itself wrote.

Usage: word_make_docs.py PROFILE_FOLDER SOURCE.docx PLAIN.doc ENCRYPTED.doc
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from uno_office import office_desktop, properties, url  # noqa: E402


def main(profile, source, plain, encrypted):
    with office_desktop(profile) as desktop:
        document = desktop.loadComponentFromURL(url(source), "_blank", 0,
                                                properties(Hidden=True))
        document.storeToURL(url(plain), properties(FilterName="MS Word 97"))
        document.storeToURL(url(encrypted),
                            properties(FilterName="MS Word 97", Password="trelvo"))
        document.close(True)


if __name__ == "__main__":
    main(*sys.argv[1:5])
