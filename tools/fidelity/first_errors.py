# Our error against rustc's first error on texts both refuse (invalid corpus files and mutants):
# our messages by frequency, each with how often rustc says the same words at the same place.
from collections import Counter


def shape(message):
    """The message with the token it found left out, so that `expected `;`, found `x`` and
    `expected `;`, found keyword `fn`` count as one: what we say, not what the file held."""
    found = message.rfind(", found ")
    if found >= 0 and message.endswith("`"):
        return message[:found] + ", found `…`"
    return message


def rustc_column(data, position):
    """Our LINE:COL (column in bytes from 0) as rustc counts: (line, column in characters from
    1, a byte-order mark not counted)."""
    line, column = (int(x) for x in position.split(":"))
    text = data.split(b"\n")[line - 1] if line - 1 < data.count(b"\n") + 1 else b""
    prefix, past_end = text[:column], max(0, column - len(text))  # past it: the end of file
    if line == 1 and prefix.startswith(b"\xef\xbb\xbf"):
        prefix = prefix[3:]
    return line, len(prefix.decode("utf-8", "replace")) + past_end + 1


class Row:
    def __init__(self, ours):
        self.ours = ours
        self.count = 0
        self.same_words = 0  # rustc's first error has our message, word for word
        self.same_place = 0  # at our line and column
        self.theirs = Counter()  # rustc's messages, shaped
        self.example = None  # (data, ours, rustc's verdict) where rustc differs


def tally(cases):
    """Rows for [(text, our Result, rustc's Verdict)], most frequent first."""
    rows = {}
    for data, mine, theirs in cases:
        row = rows.setdefault(shape(mine.message), Row(shape(mine.message)))
        row.count += 1
        words = mine.message == theirs.message
        place = rustc_column(data, mine.position) == (theirs.line, theirs.column)
        row.same_words += words
        row.same_place += place
        row.theirs[shape(theirs.message)] += 1
        if not (words and place) and row.example is None:
            row.example = (data, mine, theirs)
    return sorted(rows.values(), key=lambda r: (-r.count, r.ours))


def show(out, rows, most, snippet):
    total = sum(r.count for r in rows)
    out.line("  %d texts both refuse, %d distinct messages of ours; rustc's first error has our"
             " words on %d, our place on %d" % (total, len(rows), sum(r.same_words for r in rows),
                                                sum(r.same_place for r in rows)))
    out.line("  the %d most frequent:" % min(most, len(rows)))
    for row in rows[:most]:
        out.line("    %5d  %s" % (row.count, row.ours))
        out.line("           same words %d, same place %d; rustc: %s" % (
            row.same_words, row.same_place, "; ".join(
                "%s (%d)" % item for item in row.theirs.most_common(2))))
        if row.example:
            data, mine, theirs = row.example
            offset = _offset(data, mine.position)
            out.line("           e.g. %s" % snippet(data, offset))
            out.line("             ours %s %s | rustc %d:%d %s" % (
                "%d:%d" % rustc_column(data, mine.position), mine.message, theirs.line,
                theirs.column, theirs.message))


def _offset(data, position):
    line, column = (int(x) for x in position.split(":"))
    start = 0
    for _ in range(line - 1):
        start = data.index(b"\n", start) + 1
    return start + column
