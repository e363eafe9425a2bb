# Random Rust programs from a small grammar, for the generated stage: expressions, statements,
# patterns, types and items combined freely, so that about half of them are valid and the rest
# fail near the grammar's edges (a struct literal in a condition, an operator after a block, a
# range after a range). Program i of a seed is the same on every run and every machine, and
# does not depend on how many are drawn, so a short run's programs are a long run's first ones.
#
# A program is a tree of Node and Seq objects whose leaves are token strings; the shrinker
# (shrink.py) rewrites the tree to find a small program that still shows a disagreement.
import random


class Node:
    """A piece of syntax: `parts` are token strings and child nodes, rendered with spaces
    between them. `category` says what may stand in its place when shrinking."""
    __slots__ = ("category", "parts")

    def __init__(self, category, parts):
        self.category, self.parts = category, parts


class Seq:
    """A list whose elements can each be dropped: statements, items, arms, fields, arguments."""
    __slots__ = ("category", "items", "separator", "trailing")

    def __init__(self, category, items, separator="", trailing=False):
        self.category, self.items = category, items
        self.separator, self.trailing = separator, trailing


def render(tree):
    out = []
    _render(tree, out)
    if tree.category != COMPACT:
        return " ".join(out)
    # Tokens touch wherever that keeps them apart, so that jointness is tried too: `a::b`,
    # `x.0.1`, `Vec<Vec<u8>>`, `&&x`, `1..=2`; never making a comment.
    text = out[0] if out else ""
    for token in out[1:]:
        last, first = text[-1], token[0]
        words = _word(last) and _word(first)
        comment = last == "/" and first in "/*" or last == "*" and first == "/"
        text += (" " if words or comment else "") + token
    return text


COMPACT = "compact file"  # the root's category when its tokens touch


def _word(c):
    return c.isalnum() or c in "_'\"#"


def _render(tree, out):
    if isinstance(tree, str):
        if tree:
            out.append(tree)
    elif isinstance(tree, Node):
        for part in tree.parts:
            _render(part, out)
    else:
        for index, item in enumerate(tree.items):
            _render(item, out)
            if tree.separator and (index + 1 < len(tree.items) or tree.trailing):
                out.append(tree.separator)


# What a node of a category may shrink to, smallest first.
LEAVES = {
    "expr": ["x", "1"],
    "type": ["u8"],
    "pat": ["_", "x"],
    "block": ["{ }"],
    "tokens": [""],
}

BINARY = ["+", "-", "*", "/", "%", "^", "&", "|", "<<", ">>", "&&", "||", "==", "!=", "<",
          ">", "<=", ">=", "=", "+=", "-=", "*=", "/=", "%=", "^=", "&=", "|=", "<<=", ">>="]
RANGES = ["..", "..="]
LITERALS = ["1", "0u8", "1.5", "2.", "'c'", "b'a'", '"s"', 'b"b"', "true", "false", "1e3",
            "0x1f", "1_000i64", 'r"r"', 'r#"q"#', 'c"c"', "'\\n'", "1f32"]
PATHS = ["x", "y", "a::b", "S", "Self", "self", "super::x", "crate::S", "a::<u8>", "Vec::<u8>::new",
         "<S as Tr>::f", "E::V", "r#match", "::std::x", "<T>::f", "a::b::<T, 'a>", "f::<{ N }>",
         "async", "union", "default", "dyn", "try", "gen", "raw", "safe", "auto"]
STRUCT_PATHS = ["S", "a::S", "Self", "E::V", "S::<u8>", "<S as Tr>::A"]
MACROS = ["m", "a::m", "vec", "println", "self::m"]
FIELDS = ["a", "b", "0", "r#type"]
ATTRIBUTES = ["#[a]", "#[cfg(x)]", "#[allow(unused)]"]
VISIBILITY = ["", "", "", "pub", "pub(crate)", "pub(super)", "pub(in a::b)"]


class Generator:
    def __init__(self, rng):
        self.rng = rng

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, options):
        return self.rng.choice(options)

    def node(self, category, *parts):
        return Node(category, list(parts))

    # --- expressions

    def expr(self, depth):
        if depth <= 0 or self.chance(0.25):
            return self.leaf_expr()
        d = depth - 1
        choice = self.rng.randrange(30)
        e = self.node
        if choice < 5:
            return e("expr", self.expr(d), self.pick(BINARY), self.expr(d))
        if choice == 5:
            return e("expr", self.pick(["-", "!", "*", "&", "&mut", "& raw const", "&&"]),
                     self.expr(d))
        if choice == 6:
            return self.range_expr(d)
        if choice == 7:
            return e("expr", self.expr(d), "as", self.type(d))
        if choice == 8:
            return e("expr", self.expr(d), "(", self.exprs(d), ")")
        if choice == 9:
            return e("expr", self.expr(d), ".", self.pick(["f", "m", "0", "await", "use"]),
                     *(["(", self.exprs(d), ")"] if self.chance(0.6) else []))
        if choice == 10:
            return e("expr", self.expr(d), "[", self.expr(d), "]")
        if choice == 11:
            return e("expr", self.expr(d), "?")
        if choice == 12:
            return e("expr", "(", self.exprs(d, trailing=self.chance(0.3)), ")")
        if choice == 13:
            if self.chance(0.3):
                return e("expr", "[", self.expr(d), ";", self.expr(d), "]")
            return e("expr", "[", self.exprs(d), "]")
        if choice == 14:
            return self.block_expr(d)
        if choice == 15:
            return self.if_expr(d)
        if choice == 16:
            return self.match_expr(d)
        if choice == 17:
            return self.loop_expr(d)
        if choice == 18:
            return self.closure(d)
        if choice in (19, 20):
            return self.struct_literal(d)
        if choice in (21, 22):
            return self.macro_call(d)
        if choice == 23:
            return e("expr", self.pick(["return", "break", "yield"]),
                     *([self.expr(d)] if self.chance(0.6) else []))
        if choice == 24:
            return e("expr", self.pick(["continue", "break 'a", "continue 'a"]))
        if choice == 25:
            return e("expr", self.pick(["unsafe", "async", "async move", "const", "'a :",
                                        "try"]), self.block(d))
        if choice == 26:
            return e("expr", "let", self.pat(d), "=", self.expr(d))
        if choice == 27:
            return e("expr", self.pick(ATTRIBUTES), self.expr(d))
        if choice == 28:
            return e("expr", self.expr(d), ".", "match", "{", self.arms(d), "}")
        if choice == 29:
            return self.rare_expr(d)
        return e("expr", self.pick(["-", "!"]), self.range_expr(d))

    def rare_expr(self, d):
        """Forms real code seldom has, each a corner of the grammar."""
        e = self.node
        choice = self.rng.randrange(14)
        if choice == 0:
            return e("expr", self.pick(["for<'a>", "static", "async move", "move", "const"]),
                     "|", "x", "|", self.expr(d))
        if choice == 1:
            return e("expr", "&", self.pick(["raw const", "raw mut", "pin mut", "mut", "&mut"]),
                     self.expr(d))
        if choice == 2:
            return e("expr", self.pick(["become", "do yeet"]), self.expr(d))
        if choice == 3:
            return e("expr", "builtin", "#", "offset_of", "(", self.type(d), ",", "a", ".", "0",
                     ")")
        if choice == 4:
            return e("expr", self.pick(["gen", "async gen", "try", "unsafe"]), self.block(d))
        if choice == 5:
            return e("expr", "'a", ":", self.pick(["loop", "while x", "for x in y"]),
                     self.block(d))
        if choice == 6:
            return e("expr", self.expr(d), ".", "f", "::", "<", self.type(d), ">", "(", ")")
        if choice == 7:
            return e("expr", self.expr(d), ".", self.pick(["0.1", "0 . 1", "1e1", "0u8", "yield",
                                                           "self", "await"]))
        if choice == 8:
            return e("expr", self.expr(d), "as", self.type(d), self.pick(["<", "<<", ">", "=="]),
                     self.expr(d))
        if choice == 9:
            return e("expr", self.expr(d), self.pick(["<", "=="]), self.expr(d),
                     self.pick([">", "!=", "<"]), self.expr(d))
        if choice == 10:
            return e("expr", "if", self.condition(d), self.block(d), "else", "if", "let",
                     self.pat(d), "=", self.expr(d), self.block(d))
        if choice == 11:
            return e("expr", self.pick(["S", "Self", "a::S"]), "{", "..", self.expr(d), "}")
        if choice == 12:
            return e("expr", "yield", self.expr(d))
        return e("expr", "(", self.expr(d), ",", ")")

    def leaf_expr(self):
        if self.chance(0.5):
            return Node("expr", [self.pick(LITERALS)])
        return Node("expr", [self.pick(PATHS)])

    def range_expr(self, d):
        op = self.pick(RANGES)
        shape = self.rng.randrange(4)
        if shape == 0:
            return self.node("expr", self.expr(d), op, self.expr(d))
        if shape == 1:
            return self.node("expr", self.expr(d), op)
        if shape == 2:
            return self.node("expr", op, self.expr(d))
        return self.node("expr", op)

    def exprs(self, d, trailing=False):
        return Seq("exprs", [self.expr(d) for _ in range(self.rng.randrange(3))], ",",
                   trailing)

    def block(self, d):
        return Node("block", ["{", self.stmts(d), "}"])

    def block_expr(self, d):
        return Node("expr", [self.block(d)])

    def condition(self, d):
        if self.chance(0.3):
            parts = ["let", self.pat(d), "=", self.expr(d)]
            if self.chance(0.4):
                parts += ["&&", self.expr(d)]
            return Node("expr", parts)
        return self.expr(d)

    def if_expr(self, d):
        parts = ["if", self.condition(d), self.block(d)]
        if self.chance(0.5):
            parts += ["else", self.if_expr(d - 1) if self.chance(0.3) and d > 0 else self.block(d)]
        return Node("expr", parts)

    def match_expr(self, d):
        return self.node("expr", "match", self.expr(d), "{", self.arms(d), "}")

    def arms(self, d):
        arms = []
        for _ in range(self.rng.randrange(1, 3)):
            parts = [self.pat(d)]
            if self.chance(0.3):
                parts += ["if", self.condition(d)]
            parts += ["=>", self.expr(d)]
            if self.chance(0.7):
                parts.append(",")
            arms.append(Node("arm", parts))
        return Seq("arms", arms)

    def loop_expr(self, d):
        kind = self.rng.randrange(3)
        if kind == 0:
            return self.node("expr", "loop", self.block(d))
        if kind == 1:
            return self.node("expr", "while", self.condition(d), self.block(d))
        return self.node("expr", "for", self.pat(d), "in", self.expr(d), self.block(d))

    def closure(self, d):
        head = self.pick(["||", "move ||", "|x|", "|x: u8, y|", "async ||", "|(a, b)|"])
        if self.chance(0.3):
            return self.node("expr", head, "->", self.type(d), self.block(d))
        return self.node("expr", head, self.expr(d))

    def struct_literal(self, d):
        fields = []
        for _ in range(self.rng.randrange(3)):
            name = self.pick(FIELDS)
            if self.chance(0.2) and not name[0].isdigit():
                fields.append(Node("field", [name]))
            else:
                fields.append(Node("field", [name, ":", self.expr(d)]))
        parts = [self.pick(STRUCT_PATHS), "{", Seq("fields", fields, ",", self.chance(0.3))]
        if self.chance(0.25):
            parts += [".." if not fields else ", ..", self.expr(d)]
        parts.append("}")
        return Node("expr", parts)

    def macro_call(self, d):
        opener, closer = self.pick([("(", ")"), ("[", "]"), ("{", "}")])
        return self.node("expr", self.pick(MACROS) + "!", opener, self.tokens(d), closer)

    def tokens(self, d):
        return Node("tokens", [self.exprs(d)])

    # --- statements

    def stmts(self, depth, at_least=0):
        items = [self.stmt(depth) for _ in range(self.rng.randrange(at_least, 4))]
        return Seq("stmts", items)

    def stmt(self, depth):
        d = depth - 1
        choice = self.rng.randrange(12)
        if choice < 3:
            return Node("stmt", [self.expr(d), ";"])
        if choice < 5:
            return Node("stmt", [self.expr(d)])  # a tail, or a block-like statement
        if choice < 7:
            parts = ["let", self.pat(d)]
            if self.chance(0.3):
                parts += [":", self.type(d)]
            if self.chance(0.8):
                parts += ["=", self.expr(d)]
                if self.chance(0.25):
                    parts += ["else", self.block(d)]
            return Node("stmt", parts + [";"])
        if choice < 9:
            call = self.macro_call(d)
            tail = self.pick(["", ";", ";"])
            if self.chance(0.5):
                return Node("stmt", [call, self.rest(d), tail])
            return Node("stmt", [call, tail])
        if choice == 9:
            return Node("stmt", [self.pick(ATTRIBUTES), self.expr(d), self.pick(["", ";"])])
        if choice == 10:
            return Node("stmt", [self.item(d)])
        if self.chance(0.5):
            # let-else after initializers that end in a block or hold a lazy operator
            return Node("stmt", [self.pick(["let x =", "super let x =", "let Some(x) ="]),
                                 self.expr(d), self.pick(["&&", "||", "+", "as u8", ""]),
                                 self.expr(d), "else", self.block(d), ";"])
        return Node("stmt", [";"])

    def rest(self, d):
        """What may follow an expression: postfix and infix operators and ranges."""
        choice = self.rng.randrange(5)
        if choice == 0:
            return self.node("tokens", self.pick(BINARY), self.expr(d))
        if choice == 1:
            return self.node("tokens", self.pick(RANGES), self.expr(d))
        if choice == 2:
            return self.node("tokens", self.pick(RANGES), self.expr(d), self.pick(RANGES),
                             self.expr(d))
        if choice == 3:
            return self.node("tokens", "as", self.type(d))
        return self.node("tokens", ".", "f", self.pick(["", "( )", "?"]))

    # --- patterns

    def pat(self, depth):
        if depth <= 0 or self.chance(0.4):
            return Node("pat", [self.pick(["_", "x", "mut x", "ref x", "1", "..", "E::V",
                                           '"s"', "-1", "true"])])
        d = depth - 1
        choice = self.rng.randrange(8)
        if choice == 0:
            return self.node("pat", "(", Seq("pats", [self.pat(d) for _ in range(2)], ","),
                             ")")
        if choice == 1:
            return self.node("pat", self.pick(["S", "E::V"]), "(", self.pat(d), ")")
        if choice == 2:
            fields = Seq("fields", [Node("field", ["a"]),
                                    Node("field", ["b", ":", self.pat(d)])], ",")
            return self.node("pat", "S", "{", fields, *([", .."] if self.chance(0.4) else []),
                             "}")
        if choice == 3:
            return self.node("pat", self.pat(d), "|", self.pat(d))
        if choice == 4:
            return self.node("pat", "&", self.pat(d))
        if choice == 5:
            return self.node("pat", "x", "@", self.pat(d))
        if choice == 6:
            return self.node("pat", "[", Seq("pats", [self.pat(d), Node("pat", [".."])], ","),
                             "]")
        if self.chance(0.5):
            before, after = self.pick([
                ("box", ""), ("&mut", ""), ("ref mut x @", ""), ("mut x @", ""), ("(", ")"),
                ("|", ""), ("m!(", ")"), ("<S as Tr>::A(", ")"), ("S { 0:", "}"),
                ("[x,", "]"), ("a::B::<u8>(", ")"), ("(", ",)"), ("(x |", ")"), ("[", ", ..]"),
                ("S { a:", ", .. }"), ("(..,", ")"), ("x @", "| _"), ("", "..")])
            return self.node("pat", before, self.pat(d), after)
        return self.node("pat", self.pick(["1", "'a'", "-2", "", "i8::MIN"]), self.pick(RANGES),
                         *([self.pick(["9", "'z'", "-1", "u8::MAX"])]
                           if self.chance(0.7) else []))

    # --- types

    def type(self, depth):
        if depth <= 0 or self.chance(0.5):
            return Node("type", [self.pick(["u8", "T", "Self", "a::B", "_", "!", "()",
                                            "String"])])
        d = depth - 1
        choice = self.rng.randrange(8)
        if choice == 0:
            return self.node("type", "Vec", "<", self.type(d), ">")
        if choice == 1:
            return self.node("type", self.pick(["&", "&mut", "&'a", "*const", "*mut"]),
                             self.type(d))
        if choice == 2:
            return self.node("type", "[", self.type(d), *([";", self.expr(d)]
                                                          if self.chance(0.5) else []), "]")
        if choice == 3:
            return self.node("type", "(", Seq("types", [self.type(d), self.type(d)], ","), ")")
        if choice == 4:
            return self.node("type", "fn", "(", self.type(d), ")", "->", self.type(d))
        if choice == 5:
            return self.node("type", self.pick(["dyn", "impl"]), self.pick(["Tr", "Fn(u8)"]),
                             "+", self.pick(["Send", "'a"]))
        if choice == 6:
            return self.node("type", "<", self.type(d), "as", "Tr", ">", "::", "A")
        if self.chance(0.5):
            return self.node("type", "S", "<", "'a", ",", self.type(d), ",", "{", self.expr(d),
                             "}", ">")
        return self.node("type", self.pick([
            "impl Fn(u8) -> u8 + Send", "dyn for<'a> Fn(&'a u8)", "&dyn Tr", "Box<dyn Tr + 'a>",
            "unsafe extern \"C\" fn(u8)", "(u8,)", "<T as Tr<u8>>::A<'a>", "T::A", "[u8; N]",
            "(dyn Tr)", "*const [u8]", "S<A = u8, B: Tr>", "Option<&'a mut [T]>", "?Sized",
            "dyn ?Sized", "impl use<'a> Tr", "fn() -> !", "Vec<Vec<u8>>", "&'static str",
            "Tr<Item = u8>", "dyn Tr<'a> + 'a + Send", "[T]::A", "S::<u8>", "safe fn()"]))

    # --- items

    def items(self, depth):
        return Seq("items", [self.item(depth) for _ in range(self.rng.randrange(1, 4))])

    def item(self, depth):
        d = depth - 1
        vis = self.pick(VISIBILITY)
        attrs = self.pick(ATTRIBUTES) if self.chance(0.2) else ""
        choice = self.rng.randrange(12)
        if choice >= 10:
            return self.rare_item(d, attrs, vis)
        if choice < 3:
            return Node("item", [attrs, vis, self.struct_item(d)])
        if choice == 3:
            variants = Seq("variants", [self.variant(d) for _ in range(self.rng.randrange(3))],
                           ",", self.chance(0.5))
            return self.node("item", attrs, vis, "enum", "E", self.generics(), "{", variants, "}")
        if choice in (4, 5):
            return Node("item", [attrs, vis, self.fn_item(d)])
        if choice == 6:
            fns = Seq("items", [self.fn_item(d) for _ in range(self.rng.randrange(3))])
            head = self.pick(["impl", "impl<T>", "impl Tr for", "unsafe impl<T: Tr>"])
            return self.node("item", attrs, head, self.type(d), "{", fns, "}")
        if choice == 7:
            return self.node("item", attrs, vis, self.pick(["const X", "static X", "static mut X"]),
                             ":", self.type(d), "=", self.expr(d), ";")
        if choice == 8:
            return self.node("item", attrs, vis, "trait", "Tr", "{", Seq("items", [
                self.fn_item(d)]), "}")
        return self.node("item", attrs, vis, "mod", "m", "{", self.items(d - 1), "}")

    def rare_item(self, d, attrs, vis):
        n = self.node
        choice = self.rng.randrange(12)
        if choice == 0:
            return n("item", attrs, vis, "use", self.pick(["a::{b, c::{d, e as f}, *}", "::a",
                                                           "a as _", "a::b::{self, *}", "{}",
                                                           "a::{self as b}", "crate::a::*"]), ";")
        if choice == 1:
            return n("item", attrs, self.pick(["extern \"C\"", "unsafe extern", "extern"]), "{",
                     self.pick(["fn f(x: u8, ...);", "static X: u8;", "safe fn f();",
                                "pub type T;", "fn g() -> u8;", "unsafe static mut Y: u8;"]),
                     "}")
        if choice == 2:
            return n("item", attrs, "macro_rules!", "m", self.pick([
                "{ () => {}; ($x:expr) => { $x } }", "( () => () );", "[ ($($t:tt)*) => {} ];",
                "{}"]))
        if choice == 3:
            return n("item", attrs, vis, "type", "A", self.generics(), "=", self.type(d),
                     self.pick(["", "where T: Tr"]), ";")
        if choice == 4:
            return n("item", attrs, vis, "union", "U", self.generics(), "{", "a", ":",
                     self.type(d), ",", "}")
        if choice == 5:
            return n("item", attrs, self.pick(["extern crate a;", "extern crate a as b;",
                                               "extern crate self as c;"]))
        if choice == 6:
            return n("item", attrs, self.pick(["impl<T> !Send for S<T> {}", "impl const Tr for S {}",
                                               "impl dyn Tr {}", "impl<T: ?Sized> Tr for &T {}",
                                               "default impl<T> Tr for T {}"]))
        if choice == 7:
            return n("item", attrs, vis, self.pick(["unsafe trait", "auto trait", "trait"]), "Tr",
                     self.pick(["", ": Sized + 'static", "<T>: Tr<T> where T: Copy"]), "{",
                     self.pick(["type A: Copy;", "const C: u8;", "fn f(&self);",
                                "type B<'a> where Self: 'a;", "fn g(self: Box<Self>) {}",
                                "async fn h();"]), "}")
        if choice == 8:
            return n("item", attrs, vis, "trait", "A", "=", self.pick(["B", "B + C", "B<T>"]), ";")
        if choice == 9:
            return n("item", attrs, "impl", "S", "{", self.pick([
                "fn f(&self) {}", "fn f(&'a mut self, x: u8) {}", "fn f(mut self) {}",
                "pub const C: u8 = 1;", "type A = u8;", "fn f(self: &Self) -> Self {}",
                "fn f(&mut self, ..: u8) {}"]), "}")
        if choice == 10:
            return n("item", attrs, vis, "fn", "f", self.pick([
                "<T: ?Sized + 'a, U = u8, const N: usize = 3>", "<'a: 'b, T>", "<T, >",
                "<#[a] T>"]), "(", ")", "where", self.pick([
                    "T: for<'a> Tr<'a>", "[u8; N]: Sized", "T: Tr<A = u8>,", "'a: 'b + 'c",
                    "for<'a> &'a T: Tr", "T::A: Copy"]), self.block(d))
        return n("item", attrs, vis, self.pick(["const _", "static Y"]), ":", self.type(d),
                 self.pick(["", "= 1"]), ";")

    def generics(self):
        return self.pick(["", "", "<T>", "<'a, T: Tr + 'a>", "<const N: usize>",
                          "<T = u8>"])

    def struct_item(self, d):
        where = self.pick(["", "", "where T: Tr"])
        kind = self.rng.randrange(3)
        if kind == 0:
            fields = []
            for _ in range(self.rng.randrange(4)):
                parts = [self.pick(ATTRIBUTES) if self.chance(0.2) else "",
                         self.pick(VISIBILITY), self.pick(["a", "b", "r#type", "c"]), ":",
                         self.type(d)]
                if self.chance(0.1):
                    parts += ["=", self.expr(d)]
                fields.append(Node("field", parts))
            return self.node("item", "struct", "S", self.generics(), where, "{",
                             Seq("fields", fields, ",", self.chance(0.5)), "}")
        if kind == 1:
            fields = Seq("types", [Node("field", [self.pick(VISIBILITY), self.type(d)])
                                   for _ in range(self.rng.randrange(3))], ",")
            return self.node("item", "struct", "S", self.generics(), "(", fields, ")", where, ";")
        return self.node("item", "struct", "S", where, ";")

    def variant(self, d):
        kind = self.rng.randrange(3)
        if kind == 0:
            return self.node("variant", "V", *(["=", self.expr(d)] if self.chance(0.3) else []))
        if kind == 1:
            return self.node("variant", "V", "(", self.type(d), ")")
        return self.node("variant", "V", "{", "a", ":", self.type(d), "}")

    def fn_item(self, d):
        params = Seq("params", [Node("param", [self.pat(d - 1), ":", self.type(d - 1)])
                                for _ in range(self.rng.randrange(3))], ",")
        ret = ["->", self.type(d)] if self.chance(0.4) else []
        qualifiers = self.pick(["", "", "", "const", "async", "unsafe", "extern \"C\""])
        return self.node("item", qualifiers, "fn", "f", self.generics(), "(", params, ")", *ret,
                         self.block(d))


def program(seed, index, depth=4):
    """Program `index` of `seed`: a function body of statements, or module-level items; in
    one program of four the tokens touch where they can."""
    generator = Generator(random.Random("%s:%d" % (seed, index)))
    root = COMPACT if generator.chance(0.25) else "file"
    if generator.chance(0.6):
        body = Node("block", ["{", generator.stmts(depth, at_least=1), "}"])
        return Node(root, ["fn", "f", "(", ")", body])
    return Node(root, [generator.items(depth)])
