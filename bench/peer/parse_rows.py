#!/usr/bin/env python3
"""The peer of the rows strategy: lxml (the same libxml2 HTML parser and
XPath 1.0) reading a page with a profile's [rows] section. The page's bytes
go to lxml.html's HTMLParser in the page's encoding; the row, field and pager
expressions are compiled once and evaluated per row as the profile says, and
the fields go through the profile's filters (trim, replace, regex, prepend,
append; the others are refused, so that no row is measured doing less).
A row counts when its name and its link are both non-empty, as in the tool.

    parse_rows.py PROFILE.toml PAGE ENCODING [BATCHES] [REPEAT]

Prints: <ms per page, median of batches> <names> <links> <details>
"""
import html
import re
import statistics
import sys
import time
import tomllib

from lxml import etree
import lxml.html

# The ASCII blanks the tool's trim filter removes.
BLANKS = " \t\n\r\f\v"
# The optional fields, in the order the details show them, with their labels.
OPTIONAL = (("size", "大小："), ("seeders", "做种："), ("leechers", "下载："), ("date", "日期："))
# XPath's string value of the context node, and of a number, compiled once.
STRING_OF = etree.XPath("string()")
NUMBER_AS_STRING = etree.XPath("string($v)")


def make_filter(table):
    kind = table["kind"]
    if kind == "trim":
        return lambda value: value.strip(BLANKS)
    if kind == "replace":
        old, new = table["from"], table.get("to", "")
        return lambda value: value.replace(old, new)
    if kind == "regex":
        pattern = re.compile(table["pattern"])

        def first_match(value):
            found = pattern.search(value)
            if found is None:
                return ""
            return found.group(1) if pattern.groups else found.group(0)

        return first_match
    if kind == "prepend":
        text = table["text"]
        return lambda value: text + value if value else value
    if kind == "append":
        text = table["text"]
        return lambda value: value + text if value else value
    raise SystemExit("parse_rows.py: the %r filter has no peer here" % kind)


class Field:
    def __init__(self, table, markup=False):
        path = table.get("path", "")
        self.path = etree.XPath(path) if path else None
        self.attribute = table.get("attribute", "")
        self.filters = [make_filter(f) for f in table.get("filters", [])]
        self.markup = markup and not self.attribute

    def read(self, context):
        if self.path is None:
            value = self.value_of(context)
        else:
            found = self.path(context)
            if isinstance(found, list):
                # lxml gives node sets in document order; the first node counts.
                value = self.value_of(found[0] if found else None)
            elif isinstance(found, bool):
                value = "true" if found else "false"
            elif isinstance(found, float):
                value = NUMBER_AS_STRING(context, v=found)
            else:
                value = str(found)
        for f in self.filters:
            value = f(value)
        return value

    def value_of(self, node):
        if node is None:
            return ""
        if isinstance(node, str):  # an attribute or text node
            return str(node)
        if self.attribute:
            return node.get(self.attribute, "")
        if self.markup:
            inner = html.escape(node.text or "", quote=False)
            return inner + "".join(etree.tostring(child, method="html", encoding="unicode") for child in node)
        return STRING_OF(node)


class Profile:
    def __init__(self, path):
        with open(path, "rb") as f:
            rows = tomllib.load(f)["rows"]
        self.row = etree.XPath(rows["row"])
        self.name = Field(rows["name"])
        self.link = Field(rows["link"])
        self.details = Field(rows["details"], markup=True)
        self.optional = [(label, Field(rows[key])) for key, label in OPTIONAL if key in rows]
        self.pager = Field(rows["pager"]) if "pager" in rows else None


def work(profile, body, encoding):
    parser = lxml.html.HTMLParser(encoding=encoding)
    root = etree.fromstring(body, parser)
    pager = profile.pager.read(root) if profile.pager is not None else ""
    names, links, details = [], [], []
    for row in profile.row(root):
        name = profile.name.read(row)
        link = profile.link.read(row)
        if not name or not link:
            continue
        text = profile.details.read(row)
        for label, field in profile.optional:
            value = field.read(row)
            if value:
                text += "<br>" + label + html.escape(value, quote=False)
        names.append(html.escape(name, quote=False))
        links.append(link)
        details.append(text)
    return names, links, details, pager


def main():
    profile = Profile(sys.argv[1])
    with open(sys.argv[2], "rb") as f:
        body = f.read()
    encoding = sys.argv[3]
    batches = int(sys.argv[4]) if len(sys.argv) > 4 else 11
    repeat = int(sys.argv[5]) if len(sys.argv) > 5 else 20
    names, links, details, _ = work(profile, body, encoding)
    times = []
    for _ in range(batches):
        start = time.perf_counter()
        for _ in range(repeat):
            work(profile, body, encoding)
        times.append((time.perf_counter() - start) * 1000 / repeat)
    print("%.4f %d %d %d" % (statistics.median(times), len(names), len(links), len(details)))


if __name__ == "__main__":
    main()
