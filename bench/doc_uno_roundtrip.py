#!/usr/bin/python3
"""The other way of driving LibreOffice, for comparison only: one office started with a UNO
pipe, the .doc loaded and stored as .docx, the .docx loaded and stored as .doc, then terminated.
Prints the seconds of the start, of each conversion, and of the whole.

Usage: doc_uno_roundtrip.py PROFILE_FOLDER INPUT.doc OUT.docx OUT.doc
"""
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def properties(**values):
    out = []
    for name, value in values.items():
        prop = PropertyValue()
        prop.Name = name
        prop.Value = value
        out.append(prop)
    return tuple(out)


def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


def convert(desktop, source, import_filter, target, export_filter):
    document = desktop.loadComponentFromURL(
        url(source), "_blank", 0,
        properties(Hidden=True, ReadOnly=True, FilterName=import_filter))
    document.storeToURL(url(target), properties(FilterName=export_filter))
    document.close(True)


def main(profile, source, docx, doc):
    begin = time.time()
    pipe = "trelvo_bench_%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "-env:UserInstallation=" + url(profile), "--headless", "--invisible",
         "--norestore", "--nologo", "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        while True:
            try:
                context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                if office.poll() is not None:
                    raise
                time.sleep(0.02)
        started = time.time()
        desktop = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", context)
        convert(desktop, source, "MS Word 97", docx, "MS Word 2007 XML")
        to_docx = time.time()
        convert(desktop, docx, "MS Word 2007 XML", doc, "MS Word 97")
        to_doc = time.time()
        try:
            desktop.terminate()
        except Exception:
            pass  # the bridge goes down with the office
        office.wait(timeout=60)
    finally:
        if office.poll() is None:
            os.killpg(office.pid, 9)
            office.wait()
    end = time.time()
    print("start %.3f to_docx %.3f to_doc %.3f total %.3f"
          % (started - begin, to_docx - started, to_doc - to_docx, end - begin))


if __name__ == "__main__":
    main(*sys.argv[1:5])
