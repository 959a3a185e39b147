#!/usr/bin/python3
"""The other way of driving LibreOffice, for comparison only: one office started with a UNO
pipe, the .doc loaded and stored as .docx, the .docx loaded and stored as .doc, then terminated.
Prints the seconds of the start, of each conversion, and of the whole.

Usage: doc_uno_roundtrip.py PROFILE_FOLDER INPUT.doc OUT.docx OUT.doc
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from uno_office import office_desktop, properties, url  # noqa: E402


def convert(desktop, source, import_filter, target, export_filter):
    document = desktop.loadComponentFromURL(
        url(source), "_blank", 0,
        properties(Hidden=True, ReadOnly=True, FilterName=import_filter))
    document.storeToURL(url(target), properties(FilterName=export_filter))
    document.close(True)


def main(profile, source, docx, doc):
    begin = time.time()
    with office_desktop(profile) as desktop:
        started = time.time()
        convert(desktop, source, "MS Word 97", docx, "MS Word 2007 XML")
        to_docx = time.time()
        convert(desktop, docx, "MS Word 2007 XML", doc, "MS Word 97")
        to_doc = time.time()
    end = time.time()
    print("start %.3f to_docx %.3f to_doc %.3f total %.3f"
          % (started - begin, to_docx - started, to_doc - to_docx, end - begin))


if __name__ == "__main__":
    main(*sys.argv[1:5])
