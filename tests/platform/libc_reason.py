#!/usr/bin/env python3
"""Prints the C library's Chinese text of each error number given on the command line, one a
line ("N text"), from its own message catalogue (package libc-l10n)."""
import gettext
import os
import sys

catalogue = gettext.GNUTranslations(open("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo", "rb"))
for number in sys.argv[1:]:
    print(number, catalogue.gettext(os.strerror(int(number))))
