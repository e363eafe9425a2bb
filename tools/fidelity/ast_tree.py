# Reads the struct definitions and struct literals out of rustc's `-Z unpretty=ast-tree` dump.
# The dump is Rust's pretty Debug form: one value per line, four spaces per level, so a
# line-by-line scan with a stack of open values is enough (and copes with huge dumps).
import re

import rustc_oracle

_SPAN = re.compile(r"(\d+):(\d+): (\d+):(\d+) \(#\d+\),?$")
_OPENER = re.compile(r"^(?:(\w+): )?([\w<>:]*) ?([\[({])$")
_IDENT = re.compile(r"^(?:ident: )?(.+)#\d+,?$")


class _Frame:
    __slots__ = ("key", "name", "span", "attr_spans", "leaves", "children", "pending_fields",
                 "struct_item", "struct_expr", "type_name")

    def __init__(self, key, name):
        self.key, self.name = key, name
        self.span = None
        self.attr_spans = []
        self.leaves = []  # plain values directly inside, in order
        self.children = []  # names of values opened directly inside
        self.pending_fields = None  # FieldDef/ExprField records on their way to their owner
        self.struct_item = None  # for an Item: (name, fields) when it is a struct
        self.struct_expr = None  # for an Expr: (type name, fields) when it is a struct literal
        self.type_name = None  # a StructExpr's last path segment; a field's name


def _parse_span(text):
    match = _SPAN.search(text)
    return [int(g) for g in match.groups()] if match else None


def _union(span, others):
    """The span stretched over its outer attributes (rustc keeps them apart)."""
    if span is None:
        return None
    start, end = (span[0], span[1]), (span[2], span[3])
    for other in others:
        start = min(start, (other[0], other[1]))
        end = max(end, (other[2], other[3]))
    return [start[0], start[1], end[0], end[1]]


def _own(frame):
    """The node's span without its outer attributes, as rustc records it (a "span" of its own,
    so that the batch's line shift reaches it)."""
    return {"span": frame.span}


def _ident(text):
    match = _IDENT.match(text)
    return match.group(1) if match else None


def _hand_up(frame, parent, records):
    """Called when `frame` closes: passes what it found to `parent` or to `records`."""
    if frame.name in ("FieldDef", "ExprField"):
        field = {"name": frame.type_name, "span": _union(frame.span, frame.attr_spans)}
        parent.pending_fields = (parent.pending_fields or []) + [field]
        return
    if frame.name == "Attribute" and parent.key == "attrs" and frame.span:
        parent.attr_spans.append(frame.span)
        return
    if frame.key == "attrs":
        parent.attr_spans.extend(frame.attr_spans)
        return
    if frame.key == "ident" and frame.name == "Some" and frame.leaves:
        parent.type_name = _ident(frame.leaves[0])  # a FieldDef's name
        return
    if frame.key == "kind" and frame.name == "Struct":
        if "Generics" in frame.children:
            name = _ident(frame.leaves[0]) if frame.leaves else None
            parent.struct_item = (name, frame.pending_fields or [])
        elif "StructExpr" in frame.children and frame.struct_expr:
            parent.struct_expr = frame.struct_expr
        return
    if frame.name == "StructExpr":
        parent.struct_expr = (frame.type_name, frame.pending_fields or [])
        return
    if frame.name == "Item" and frame.struct_item:
        name, fields = frame.struct_item
        records.append({"kind": "def", "name": name, "fields": fields,
                        "span": _union(frame.span, frame.attr_spans), "own": _own(frame)})
    elif frame.name == "Expr" and frame.struct_expr:
        name, fields = frame.struct_expr
        records.append({"kind": "lit", "name": name, "fields": fields,
                        "span": _union(frame.span, frame.attr_spans), "own": _own(frame)})
    collectors = ("Item", "Expr", "Variant", "StructExpr")
    if frame.pending_fields and frame.name not in collectors and frame.key != "kind":
        parent.pending_fields = (parent.pending_fields or []) + frame.pending_fields


def _leaf(stack, text):
    top = stack[-1]
    if text.startswith("span: "):
        if top.span is None:
            top.span = _parse_span(text)
        return
    if text.startswith("ident: "):
        name = _ident(text)
        if top.name == "ExprField":
            top.type_name = name
        elif top.name == "PathSegment" and len(stack) >= 4 and stack[-3].key == "path" \
                and stack[-4].name == "StructExpr":
            stack[-4].type_name = name
        return
    if ": " not in text.split("(")[0]:
        top.leaves.append(text)


def extract_structs(dump):
    """Records of struct items and struct expressions, in the order their values close:
    {"kind": "def"|"lit", "name", "span": [line, col, line, col], "own": {"span"},
    "fields": [{"name", "span"}]} with rustc's positions (lines from 1, columns from 1 counting
    characters, end exclusive), every span stretched over its outer attributes but own's."""
    records = []
    stack = [_Frame(None, "root")]
    for raw in dump.splitlines():
        text = raw.strip()
        if not text:
            continue
        if text[0] in "}])":
            if len(stack) > 1:
                frame = stack.pop()
                _hand_up(frame, stack[-1], records)
            continue
        match = _OPENER.match(text)
        if match:
            key, name = match.group(1), match.group(2)
            stack[-1].children.append(name)
            stack.append(_Frame(key, name))
            continue
        _leaf(stack, text)
    return records


def extract_places(dump):
    """What the leftovers of a removed field can be in rustc's tree: the struct literals of
    extract_structs ("lit"), struct pattern fields ({"kind": "pat_field", "name", "span"}, the
    span from the field's `ref`/`mut` or name to its end) and field expressions ({"kind":
    "field", "span"}, the span of the whole `base.name`), in the order their spans appear."""
    records = [r for r in extract_structs(dump) if r["kind"] == "lit"]
    waiting = {}  # indentation of the node's own fields -> [kind, name]
    for raw in dump.splitlines():
        text = raw.lstrip()
        indent = len(raw) - len(text)
        if text == "PatField {":
            waiting[indent + 4] = ["pat_field", None]
        elif text == "kind: Field(":
            waiting[indent] = ["field", None]  # the Expr's span follows its kind
        elif indent in waiting:
            kind, name = waiting[indent]
            if kind == "pat_field" and name is None and text.startswith("ident: "):
                waiting[indent][1] = _ident(text)
            elif text.startswith("span: "):
                del waiting[indent]
                record = {"kind": kind, "span": _parse_span(text)}
                if kind == "pat_field":
                    record["name"] = name
                records.append(record)
    return records


def records_from_rustc(path, edition):
    """extract_structs of rustc's dump of one file, or None when rustc refuses it."""
    result = rustc_oracle.run(path, edition, extra=("-Z", "unpretty=ast-tree"), timeout=600)
    if result is None or result.returncode != 0:
        return None
    return extract_structs(result.stdout.decode("utf-8", "replace"))
