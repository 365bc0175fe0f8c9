#!/usr/bin/env python3
"""The manual page and the bash completion, written at build time, agree
with the tool's parser: every option the completion offers for a command
the parser takes for it, every option the parser takes (as --help lists
them) the completion offers and the manual page describes, and the page
renders without warnings.

usage: test_option_pages.py TOOL MAN_PAGE COMPLETION"""
import re
import subprocess
import sys
import unittest

import interop_case

MAN_PAGE = None
COMPLETION = None
COMMANDS = ("info", "check", "decode", "encode")


def complete(*words):
    """What the completion offers after `wpg WORDS...` (the last word being
    completed)."""
    script = 'source "$0"; COMP_WORDS=(wpg "$@"); COMP_CWORD=$#; _wpg; printf "%s\\n" "${COMPREPLY[@]}"'
    result = subprocess.run(["bash", "-c", script, COMPLETION] + list(words), capture_output=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return set(result.stdout.decode().split())


class OptionPages(interop_case.ToolTest):
    def listed_options(self):
        """Every option spelling in the --help text's option list."""
        help_text = self.wpg_ok("--help")
        options = help_text[help_text.index("Options:"):help_text.index("  --    ")]
        labels = re.findall(r"^  (-\S.*?)(?:  |$)", options, re.M)
        return {word.rstrip(",") for label in labels for word in label.split() if word.startswith("-")}

    def known(self, command, option):
        """Whether the parser takes option for command."""
        status, _, err = self.wpg(command, option)
        return "unknown option" not in err

    def test_completion_offers_what_the_parser_takes(self):
        listed = self.listed_options()
        self.assertIn("--json-lines", listed)
        for command in COMMANDS:
            with self.subTest(command=command):
                offered = complete(command, "-")
                self.assertTrue(offered, "nothing offered for " + command)
                for option in offered:
                    self.assertTrue(self.known(command, option), "%s %s is offered but refused" % (command, option))
                taken = {option for option in listed if self.known(command, option)}
                # Aliases (--gray, --colours) are offered too, beyond what --help labels.
                self.assertEqual(taken - offered, set())
                self.assertLess(len(taken), len(listed))  # some options belong to other commands
        self.assertEqual(complete("en"), {"encode"})
        self.assertEqual(complete("encode", "--depth", ""), {"1", "4", "8"})
        self.assertIn("pgm", complete("decode", "--format", ""))

    def test_manual_page_describes_every_option(self):
        with open(MAN_PAGE) as f:
            page = f.read().replace("\\-", "-")
        for option in self.listed_options():
            self.assertRegex(page, r"\.B .*%s\b" % re.escape(option))
        result = subprocess.run(["groff", "-man", "-ww", "-z", MAN_PAGE], capture_output=True, timeout=30)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))


if __name__ == "__main__":
    COMPLETION = sys.argv.pop(3)
    MAN_PAGE = sys.argv.pop(2)
    interop_case.main()
