# Prints the harness's findings as they come, as plain text meant to be pasted into notes.
import os
import sys


class Report:
    def __init__(self, stream=sys.stdout):
        self.stream = stream

    def line(self, text=""):
        print(text, file=self.stream, flush=True)

    def heading(self, text):
        self.line("")
        self.line("== " + text)

    def counts(self, counter, total=None):
        for label, count in sorted(counter.items(), key=lambda item: (-item[1], item[0])):
            share = " (%.2f%%)" % (100.0 * count / total) if total else ""
            self.line("  %-58s %8d%s" % (label, count, share))

    def corpus_figures(self, paths):
        size = sum(os.path.getsize(p) for p in paths)
        self.line("corpus: %d files, %.1f MB" % (len(paths), size / 1e6))


def progress(label):
    def show(done, total):
        print("  %s: %d/%d" % (label, done, total), file=sys.stderr, flush=True)
    return show


def snippet(data, offset, width=70):
    """The text around a byte offset, on one line, with the offset marked by ⟨⟩."""
    before = data[max(0, offset - width):offset].decode("utf-8", "replace")
    after = data[offset:offset + width].decode("utf-8", "replace")
    return (before + "⟨⟩" + after).replace("\n", "⏎").replace("\t", " ")
