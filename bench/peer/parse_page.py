#!/usr/bin/env python3
"""The peer of one page's work: decode the UTF-8 page, find the detail blocks
with str.find, the names and links with re and the tool's two patterns, and
count them. Prints: <ms per page, median of batches> <names> <links> <details>
"""
import re
import statistics
import sys
import time

NAMES = re.compile(r'&amp;q=(.*)">(.*)</a></td></tr></table>', re.IGNORECASE)
LINKS = re.compile(r'f\)" href="(.*)" title="magnet链接下载">', re.IGNORECASE)
DETAIL_START = "[云端下载]"
DETAIL_END = "</pre>"


def detail_blocks(page):
    blocks = []
    at = 0
    while True:
        start = page.find(DETAIL_START, at)
        if start < 0:
            break
        start += len(DETAIL_START)
        end = page.find(DETAIL_END, start)
        if end < 0:
            break
        block = page[start:end].strip()
        if not block:
            break
        blocks.append(block)
        at = end
    return blocks


def work(body):
    page = body.decode("utf-8")
    return len(NAMES.findall(page)), len(LINKS.findall(page)), len(detail_blocks(page))


def main():
    with open(sys.argv[1], "rb") as f:
        body = f.read()
    batches = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    repeat = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    counts = work(body)
    times = []
    for _ in range(batches):
        start = time.perf_counter()
        for _ in range(repeat):
            work(body)
        times.append((time.perf_counter() - start) * 1000 / repeat)
    print("%.4f %d %d %d" % (statistics.median(times), *counts))


if __name__ == "__main__":
    main()
