# Small deterministic corruptions of valid files, to see whether we reject exactly what
# rustc rejects near the edges of valid Rust.
import random

CLOSERS = {"close_paren", "close_brace", "close_bracket"}


class Token:
    __slots__ = ("kind", "begin", "end")

    def __init__(self, kind, begin, end):
        self.kind, self.begin, self.end = kind, begin, end


def tokens_from_details(details):
    """The tokens of a `syntax_check --tokens` run, without the final eof."""
    found = []
    for fields in details:
        if len(fields) >= 3 and fields[0] == "token" and fields[1] != "eof":
            begin, end = fields[2].split("-")
            found.append(Token(fields[1], int(begin), int(end)))
    return found


class Mutant:
    __slots__ = ("source", "operator", "offset", "token_kind", "data", "in_struct")

    def __init__(self, source, operator, offset, token_kind, data):
        self.source, self.operator, self.offset = source, operator, offset
        self.token_kind, self.data = token_kind, data
        self.in_struct = None  # "definition", "literal" or None, filled in by the caller


def _delete(data, tokens, rng):
    t = rng.choice(tokens)
    return t.begin, t.kind, data[:t.begin] + data[t.end:]


def _duplicate(data, tokens, rng):
    t = rng.choice(tokens)
    return t.begin, t.kind, data[:t.end] + b" " + data[t.begin:t.end] + data[t.end:]


def _swap(data, tokens, rng):
    if len(tokens) < 2:
        return None
    i = rng.randrange(len(tokens) - 1)
    a, b = tokens[i], tokens[i + 1]
    swapped = data[b.begin:b.end] + data[a.end:b.begin] + data[a.begin:a.end]
    return a.begin, a.kind + "/" + b.kind, data[:a.begin] + swapped + data[b.end:]


def _stray_comma(data, tokens, rng):
    t = rng.choice(tokens)
    return t.begin, t.kind, data[:t.begin] + b"," + data[t.begin:]


def _drop_closer(data, tokens, rng):
    closers = [t for t in tokens if t.kind in CLOSERS]
    if not closers:
        return None
    t = rng.choice(closers)
    return t.begin, t.kind, data[:t.begin] + data[t.end:]


def _cut(data, tokens, rng):
    t = rng.choice(tokens)
    return t.begin, t.kind, data[:t.begin]


OPERATORS = {"delete": _delete, "duplicate": _duplicate, "swap": _swap,
             "stray-comma": _stray_comma, "drop-closer": _drop_closer, "cut": _cut}


def comment_before_comma(data, field_ends, rng):
    """Mutants that put a comment between a field (or initializer) and its comma; `field_ends`
    holds byte offsets where fields end. Valid Rust stays valid, so both should accept."""
    candidates = [end for end in field_ends if data[end:end + 1] == b","]
    if not candidates:
        return []
    out = []
    for comment in (b" /* c */", b" // c\n", b"\n/// d\n"):
        end = rng.choice(candidates)
        out.append((end, data[:end] + comment + data[end:], comment.strip()[:2].decode()))
    return out


def mutate(path, data, tokens, field_ends, per_file, seed, focus=()):
    """`per_file` token mutants plus the comment mutants of one file. Half of the token mutants
    pick among the `focus` tokens (those inside struct definitions and literals) when there are
    any, since that is where the tool edits."""
    rng = random.Random("%s:%s" % (seed, path))
    mutants = []
    if tokens:
        names = sorted(OPERATORS)
        for index in range(per_file):
            operator = rng.choice(names)
            pool = focus if focus and index % 2 == 1 else tokens
            made = OPERATORS[operator](data, pool, rng)
            if made is not None:
                offset, kind, text = made
                mutants.append(Mutant(path, operator, offset, kind, text))
    for offset, text, comment in comment_before_comma(data, field_ends, rng):
        mutants.append(Mutant(path, "comment-before-comma", offset, comment, text))
    return mutants
