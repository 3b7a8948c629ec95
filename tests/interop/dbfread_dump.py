#!/usr/bin/python3
"""Prints a table as the independent reader dbfread sees it.

One line per record, fields separated by tabs: first ' ' or '*' (deleted),
then every field normalised: character fields without trailing blanks, numbers with the
field's decimals, dates YYYYMMDD, logicals T/F, empty values as nothing.
Tabs, line breaks and backslashes inside values are escaped (\\t \\n \\r \\\\).
dbfread lists the active records first, then the deleted ones.
"""
import sys

import dbfread


def norm(field, value):
    if value is None:
        return ""
    if field.type in "NF":
        return "%.*f" % (field.decimal_count, value)
    if field.type == "D":
        return value.strftime("%Y%m%d")
    if field.type == "L":
        return "T" if value else "F"
    text = str(value)
    if field.type == "C":
        text = text.rstrip(" ")
    return (text.replace("\\", "\\\\").replace("\t", "\\t")
            .replace("\n", "\\n").replace("\r", "\\r"))


def main():
    table = dbfread.DBF(sys.argv[1], encoding="cp852", load=False,
                        char_decode_errors="strict")
    out = []
    for mark, records in ((" ", table), ("*", table.deleted)):
        for rec in records:
            cells = [mark] + [norm(f, rec[f.name]) for f in table.fields]
            out.append("\t".join(cells))
    sys.stdout.write("\n".join(out) + ("\n" if out else ""))


if __name__ == "__main__":
    main()
