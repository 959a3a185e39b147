#!/usr/bin/python3
"""Saves a .docx as a plain .doc and as a password-protected .doc through LibreOffice's UNO API,
the one way to get an encrypted .doc that LibreOffice itself wrote.

Usage: word_make_docs.py PROFILE_FOLDER SOURCE.docx PLAIN.doc ENCRYPTED.doc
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


def main(profile, source, plain, encrypted):
    pipe = "trelvo_test_%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "-env:UserInstallation=" + url(profile), "--headless", "--invisible",
         "--norestore", "--nologo", "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.time() + 120
        while True:
            try:
                context = resolver.resolve(
                    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                if time.time() > deadline or office.poll() is not None:
                    raise
                time.sleep(0.1)
        desktop = context.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", context)
        document = desktop.loadComponentFromURL(url(source), "_blank", 0,
                                                properties(Hidden=True))
        document.storeToURL(url(plain), properties(FilterName="MS Word 97"))
        document.storeToURL(url(encrypted),
                            properties(FilterName="MS Word 97", Password="trelvo"))
        document.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass  # the bridge goes down with the office
        office.wait(timeout=60)
    finally:
        if office.poll() is None:
            os.killpg(office.pid, 9)
            office.wait()


if __name__ == "__main__":
    main(*sys.argv[1:5])
