# Compares the struct definitions and literals our walk finds (syntax_check --structs) with
# those in rustc's AST: the same set found, with the same names and spans.
from collections import Counter

BOM = b"\xef\xbb\xbf"


class ColumnConverter:
    """Turns rustc positions (columns from 1 counting characters, BOM not counted) into ours
    (columns from 0 counting bytes, a leading BOM counted)."""

    def __init__(self, data):
        self.has_bom = data.startswith(BOM)
        self.lines = data.split(b"\n")

    def position(self, line, column):
        text = self.lines[line - 1] if 0 < line <= len(self.lines) else b""
        skip = 0
        if line == 1 and self.has_bom:
            text, skip = text[len(BOM):], len(BOM)
        prefix = text.decode("utf-8", "replace")[:column - 1]
        return "%d:%d" % (line, skip + len(prefix.encode("utf-8")))

    def span(self, span):
        return self.position(span[0], span[1]), self.position(span[2], span[3])


def _bare(name):
    return name[2:] if name and name.startswith("r#") else name


def rustc_records(records, data):
    """rustc's records in our terms: {(kind, start): (name, end, [(field, start, end)])}."""
    convert = ColumnConverter(data)
    out = {}
    for record in records:
        start, end = convert.span(record["span"])
        fields = [(_bare(f["name"]) or "-",) + convert.span(f["span"]) for f in record["fields"]]
        out[(record["kind"], start)] = (_bare(record["name"]), end, fields)
    return out


def rustc_own_starts(records, data):
    """{(kind, start): where rustc's node begins after its outer attributes}, in our terms."""
    convert = ColumnConverter(data)
    out = {}
    for record in records:
        own = (record.get("own") or {}).get("span")
        if own:
            out[(record["kind"], convert.span(record["span"])[0])] = convert.position(*own[:2])
    return out


def our_records(details):
    """Our --structs lines in the same form as rustc_records."""
    out, current = {}, None
    for fields in details:
        if len(fields) != 4:
            continue
        tag, name, start, end = fields
        if tag in ("def", "lit"):
            current = (_bare(name), end, [])
            out[(tag, start)] = current
        elif tag in ("field", "init") and current is not None:
            current[2].append((_bare(name), start, end))
    return out


def _pair_by_end(ours, theirs):
    """Pairs records found on one side only that share kind, name and end: the same node with
    a different start (outer attributes placed elsewhere, say)."""
    our_only = {(k[0], v[0], v[1]): k for k, v in ours.items() if k not in theirs}
    pairs = {}
    for key, value in theirs.items():
        if key not in ours and (key[0], value[0], value[1]) in our_only:
            pairs[key] = our_only[(key[0], value[0], value[1])]
    return pairs


def compare_file(path, ours, theirs, findings, examples, own_starts=None):
    """Counts agreements and each kind of difference for one file."""
    pairs = _pair_by_end(ours, theirs)
    paired_ours = set(pairs.values())
    for key in sorted(set(ours) | set(theirs)):
        kind = "definition" if key[0] == "def" else "literal"
        if key in pairs:
            mine = ours[pairs[key]]
            # Outer attributes on a statement: rustc hangs them on the statement's expression,
            # our tree on the statement. Which node holds them changes no edit, since edits use
            # only the fields' spans; the fields must still agree.
            if (own_starts or {}).get(key) == pairs[key][1] and mine[2] == theirs[key][2]:
                findings["%s agrees, its outer attributes kept by the statement" % kind] += 1
                continue
            _note(findings, examples, "%s start differs" % kind, path, key, theirs[key],
                  (pairs[key][1],) + mine)
            continue
        if key in paired_ours and key not in theirs:
            continue
        if key not in ours:
            _note(findings, examples, "%s found by rustc only" % kind, path, key, theirs[key], None)
            continue
        if key not in theirs:
            _note(findings, examples, "%s found by us only" % kind, path, key, None, ours[key])
            continue
        our_name, our_end, our_fields = ours[key]
        their_name, their_end, their_fields = theirs[key]
        if our_name != their_name:
            _note(findings, examples, "%s name differs" % kind, path, key, theirs[key], ours[key])
        elif our_end != their_end:
            _note(findings, examples, "%s end differs" % kind, path, key, theirs[key], ours[key])
        elif [f[0] for f in our_fields] != [f[0] for f in their_fields]:
            _note(findings, examples, "%s fields differ" % kind, path, key, theirs[key], ours[key])
        elif our_fields != their_fields:
            _note(findings, examples, "%s field spans differ" % kind, path, key, theirs[key],
                  ours[key])
        else:
            findings["%s agrees" % kind] += 1


def _note(findings, examples, label, path, key, theirs, ours):
    findings[label] += 1
    examples.setdefault(label, []).append((path, key, theirs, ours))


def compare_all(paths, our_results, rustc_structs, read):
    findings, examples = Counter(), {}
    for path in paths:
        records = rustc_structs.get(path)
        result = our_results.get(path)
        if records is None or result is None or not result.accepted:
            findings["files skipped (a side could not parse)"] += 1
            continue
        findings["files compared"] += 1
        data = read(path)
        compare_file(path, our_records(result.details), rustc_records(records, data),
                     findings, examples, rustc_own_starts(records, data))
    return findings, examples
