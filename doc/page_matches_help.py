#!/usr/bin/env python3
"""page_matches_help.py PAGE COMMAND...: checks that the manual page PAGE
names the same options as COMMAND's output (a program's --help), and, where
the page has a COMMANDS section, the same commands as the help's lines that
begin with the program's name.  The page's placeholders must not run into the
text after them."""

import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def plain(roff):
    """Page source as text: escapes of dashes, fonts and spaces resolved."""
    text = roff.replace("\\-", "-").replace("\\e", "\\")
    text = re.sub(r"\\f(\[[^]]*\]|.)", "", text)
    return re.sub(r"\\[&~|^ ]", " ", text)


def sections(roff):
    """Section name -> its source lines."""
    found, name = {}, None
    for line in roff.splitlines():
        match = re.match(r'\.SH\s+"?([^"]*)"?', line)
        if match:
            name = match.group(1).strip()
            found[name] = []
        elif name is not None:
            found[name].append(line)
    return found


def tags(lines):
    """The first word of every tag of a list of .TP paragraphs."""
    words = []
    for before, line in zip(lines, lines[1:]):
        if before.startswith(".TP"):
            text = re.sub(r"^\.[A-Z]+\s*", "", plain(line)).replace('"', " ").split()
            if text:
                words.append(text[0])
    return words


def main(page, command):
    roff = open(page, encoding="utf-8").read()
    parts = sections(roff)
    name = plain(parts["NAME"][0]).split()[0]
    help_text = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    failures = []

    page_options = set(OPTION.findall(plain("\n".join(parts.get("OPTIONS", [])))))
    help_options = set(OPTION.findall(help_text))
    for option in sorted(help_options - page_options):
        failures.append(f"{option} is in the help, not in the page's OPTIONS")
    for option in sorted(page_options - help_options):
        failures.append(f"{option} is in the page's OPTIONS, not in the help")

    help_commands = set(re.findall(rf"^\s+{re.escape(name)} ([a-z]+)\b", help_text, re.M))
    page_commands = set(tags(parts.get("COMMANDS", [])))
    for word in sorted(help_commands - page_commands):
        failures.append(f"the command {word} is in the help, not in the page's COMMANDS")
    for word in sorted(page_commands - help_commands):
        failures.append(f"the command {word} is in the page's COMMANDS, not in the help")

    # A placeholder set off by a font change alone reads as one word with
    # what follows it once the page is plain text ("input prefixNAME").
    rendered = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", page], check=True,
                              capture_output=True, text=True).stdout
    for glued in sorted(set(re.findall(r"\bprefix[A-Z]\w*", rendered))):
        failures.append(f"the page reads {glued!r}")

    for failure in failures:
        print(f"{page}: {failure}")
    if not help_options:
        print(f"{page}: the help names no option at all")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
