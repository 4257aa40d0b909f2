#!/usr/bin/env python3
"""Checks every link of the Markdown pages in a folder, as they are installed.

Usage: doc_links.py FOLDER

A link to a web address is left alone. Any other must name a file that is there, relative to the
page, and a #fragment a heading of the page it names, as GitHub and the usual Markdown readers make
a heading's anchor. Links inside code (fenced blocks and `spans`) are not links. Prints each broken
link as PAGE:LINE: and ends with 1 when there is one.
"""

import functools
import pathlib
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]]*)\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """The page's lines outside fenced code: number, the line, and the line with its inline code
    spans blanked out (where no link can be)."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line, re.sub(r"`[^`]*`", "``", line)


@functools.lru_cache(maxsize=None)
def anchors(page):
    """The anchors of a page's headings: lower case, punctuation dropped, spaces as hyphens, and
    -1, -2, ... after a repeated one."""
    seen = {}
    result = set()
    for _, line, _ in prose_lines(page.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if not match:
            continue
        text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", match.group(1))
        anchor = re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", "-")
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        result.add(anchor if count == 0 else f"{anchor}-{count}")
    return result


def main():
    folder = pathlib.Path(sys.argv[1])
    pages = sorted(folder.rglob("*.md"))
    if not pages:
        print(f"{folder}: no Markdown pages")
        return 1
    broken = 0
    for page in pages:
        text = page.read_text(encoding="utf-8")
        for number, _, prose in prose_lines(text):
            for target in LINK.findall(prose):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue
                path, _, fragment = target.partition("#")
                linked = (page.parent / path).resolve() if path else page
                problem = None
                if not linked.exists():
                    problem = "no such file"
                elif fragment and linked.suffix == ".md" and fragment not in anchors(linked):
                    problem = f"no heading #{fragment} in {linked.name}"
                if problem:
                    print(f"{page.relative_to(folder)}:{number}: link to {target}: {problem}")
                    broken += 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
