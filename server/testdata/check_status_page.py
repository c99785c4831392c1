"""Reads an HTML page on standard input and checks that it is well-formed:
every element that is opened is closed in order (void elements aside) and the
page ends with no element open. Prints the page's text with its entities
decoded, so the caller can look for the texts it expects. Exit code 1 and a
message on standard error when the page is not well-formed."""
import sys
from html.parser import HTMLParser

VOID = {"br", "meta", "link", "img", "hr", "input"}


class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []
        self.text = []
        self.errors = []

    def handle_starttag(self, tag, attrs):
        if tag not in VOID:
            self.open.append(tag)

    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            self.errors.append("unexpected </%s>, open: %s" % (tag, self.open))
            return
        self.open.pop()

    def handle_data(self, data):
        self.text.append(data)


checker = Checker()
checker.feed(sys.stdin.read())
checker.close()
if checker.open:
    checker.errors.append("left open: %s" % checker.open)
if checker.errors:
    sys.stderr.write("\n".join(checker.errors) + "\n")
    sys.exit(1)
sys.stdout.write("".join(checker.text))
