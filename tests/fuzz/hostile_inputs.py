#!/usr/bin/env python3
"""Writes one hostile Rust source file for tools/hostile.sh.
  hostile_inputs.py --list            names of the cases, one a line
  hostile_inputs.py CASE FILE [DEPTH] writes the case (DEPTH for the nesting ones)
  hostile_inputs.py --expected CASE FILE  the pruned text, for the cases that prune"""
import sys

MB = 1 << 20
ROW = b"fn f() { let _r = MidRegion { peak_memory: 1, id: 2 }; }\n"
PRUNED_ROW = b"fn f() { let _r = MidRegion {  id: 2 }; }\n"


def nest(open_, middle, close, depth, before=b"", after=b""):
    return before + open_ * depth + middle + close * depth + after


# Each nesting case: a function of the depth. One level of each is one more of
# the construct its name gives.
NESTING = {
    "parentheses": lambda n: nest(b"(", b"1", b")", n, b"fn f() { let _x = ", b"; }\n"),
    "brackets": lambda n: nest(b"[", b"1", b"]", n, b"fn f() { let _x = ", b"; }\n"),
    "blocks": lambda n: nest(b"{ ", b"", b"}", n, b"fn f() ", b"\n"),
    "unsafe_blocks": lambda n: nest(b"unsafe { ", b"1", b" }", n, b"fn f() { let _x = ", b"; }\n"),
    "closures": lambda n: nest(b"|| ", b"0", b"", n, b"fn f() { let _c = ", b"; }\n"),
    "closures_with_blocks": lambda n: nest(b"|x| { ", b"x", b" }", n, b"fn f() { let _c = ", b"; }\n"),
    "generic_arguments": lambda n: nest(b"Vec<", b"u8", b">", n, b"type T = ", b";\n"),
    "generic_arguments_spaced": lambda n: nest(b"Vec< ", b"u8", b" >", n, b"type T = ", b";\n"),
    "types_references": lambda n: nest(b"&", b"u8", b"", n, b"type T = ", b";\n"),
    "types_pointers": lambda n: nest(b"*const ", b"u8", b"", n, b"type T = ", b";\n"),
    "types_tuples": lambda n: nest(b"(", b"u8", b",)", n, b"type T = ", b";\n"),
    "types_arrays": lambda n: nest(b"[", b"u8", b"; 1]", n, b"type T = ", b";\n"),
    "types_fn_pointers": lambda n: nest(b"fn() -> ", b"u8", b"", n, b"type T = ", b";\n"),
    "types_dyn_bounds": lambda n: nest(b"Box<dyn Fn() -> ", b"u8", b">", n, b"type T = ", b";\n"),
    "patterns_parentheses": lambda n: nest(b"(", b"x", b")", n, b"fn f() { let ", b" = 1; }\n"),
    "patterns_tuples": lambda n: nest(b"(", b"x", b",)", n, b"fn f() { let ", b" = 1; }\n"),
    "patterns_references": lambda n: nest(b"&", b"x", b"", n, b"fn f() { let ", b" = 1; }\n"),
    "patterns_slices": lambda n: nest(b"[", b"x", b"]", n, b"fn f() { let ", b" = 1; }\n"),
    "patterns_tuple_structs": lambda n: nest(b"S(", b"x", b")", n, b"fn f() { let ", b" = 1; }\n"),
    "modules": lambda n: nest(b"mod m { ", b"", b"}", n, b"", b"\n"),
    "functions_in_functions": lambda n: nest(b"fn f() { ", b"", b"}", n, b"", b"\n"),
    "unary_not": lambda n: nest(b"!", b"true", b"", n, b"fn f() { let _x = ", b"; }\n"),
    "unary_minus": lambda n: nest(b"- ", b"1", b"", n, b"fn f() { let _x = ", b"; }\n"),
    "unary_deref": lambda n: nest(b"*", b"x", b"", n, b"fn f() { let _x = ", b"; }\n"),
    "unary_reference": lambda n: nest(b"&", b"x", b"", n, b"fn f() { let _x = ", b"; }\n"),
    "return_chain": lambda n: nest(b"return ", b"", b"", n, b"fn f() { ", b"; }\n"),
    "assignment_chain": lambda n: nest(b"x = ", b"1", b"", n, b"fn f() { ", b"; }\n"),
    "else_if_chain": lambda n: nest(b"else if a {} ", b"", b"", n, b"fn f() { if a {} ", b"}\n"),
    "match_arms_nested": lambda n: nest(b"match x { _ => ", b"0", b" }", n, b"fn f() { let _x = ", b"; }\n"),
    "struct_literals_removed": lambda n: nest(b"MidRegion { peak_memory: ", b"0", b" }", n,
                                              b"fn f() { let _r = ", b"; }\n"),
    "struct_literals_kept": lambda n: nest(b"MidRegion { id: ", b"MidRegion { peak_memory: 0, id: 1 }",
                                           b" }", n, b"fn f() { let _r = ", b"; }\n"),
    "macro_token_trees": lambda n: nest(b"(", b"", b")", n, b"m!", b";\n"),
    "attribute_token_trees": lambda n: nest(b"(", b"", b")", n, b"#[a", b"] fn f() {}\n"),
    # Long rather than deep in the text, deep in the tree.
    "method_chain": lambda n: b"fn f() { x" + b".f()" * n + b"; }\n",
    "binary_chain": lambda n: b"fn f() { let _x = 1" + b" + 1" * n + b"; }\n",
    "field_chain": lambda n: b"fn f() { let _x = x" + b".a" * n + b"; }\n",
    "cast_chain": lambda n: b"fn f() { let _x = 1" + b" as u8" * n + b"; }\n",
}


def repeated_to(row, size):
    return row * (size // len(row))


def one_line(size):
    head = b"fn f() { let _r = MidRegion { peak_memory: 1, id: 2 }; let _v = ["
    tail = b"]; }\n"
    return head + b"1, " * ((size - len(head) - len(tail)) // 3) + tail


OTHER = {
    "file_200mb": lambda: repeated_to(ROW, 200 * MB),
    "file_200mb_one_comment": lambda: b"/*" + b"x" * (200 * MB) + b"*/\n" + ROW,
    "file_20mb_semicolons": lambda: b"fn f() {" + b";" * (20 * MB) + b"}\n",
    "line_50mb": lambda: one_line(50 * MB),
    "identifier_1mb": lambda: b"fn f() { let " + b"a" * MB + b" = MidRegion { peak_memory: 1 }; }\n",
    "identifier_1mb_in_error": lambda: b"fn f() { " + b"a" * MB + b" " + b"b" * MB + b" }\n",
    "integer_1mb": lambda: b"const X: u8 = " + b"1" * MB + b";\n",
    "string_1mb_escapes": lambda: b'const S: &str = "' + b"\\n" * (MB // 2) + b'";\n',
    "nul_in_code": lambda: b"fn f() {\0}\n",
    "nul_in_comment": lambda: b"// a\0b\nstruct MidRegion { peak_memory: u8 }\n",
    "nul_in_string": lambda: b'const S: &str = "a\0b";\nstruct MidRegion { peak_memory: u8 }\n',
    "invalid_utf8_byte": lambda: b"struct MidRegion { peak_memory: u8 } // \xff\n",
    "invalid_utf8_surrogate": lambda: b"const S: &str = \"\xed\xa0\x80\";\n",
    "invalid_utf8_overlong": lambda: b"// \xc0\xaf\n",
    "invalid_utf8_truncated": lambda: b"struct MidRegion { peak_memory: u8 } // \xe2\x82",
    "byte_order_mark_only": lambda: b"\xef\xbb\xbf",
    "byte_order_mark_twice": lambda: b"\xef\xbb\xbf\xef\xbb\xbf",
    "empty": lambda: b"",
    "carriage_returns_only": lambda: b"\r" * 1000,
    "many_attributes": lambda: b"#[a] " * 200000 + b"fn f() {}\n",
    "many_fields_removed": lambda: b"fn f() { let _r = MidRegion { "
                                   + b"peak_memory: 1, " * 500000 + b"}; }\n",
}


def expected(case, content):
    if case == "file_200mb":
        return PRUNED_ROW * (len(content) // len(ROW))
    return None


def main():
    if sys.argv[1:] == ["--list"]:
        for name in NESTING:
            print("nest:" + name)
        for name in OTHER:
            print(name)
        return
    if sys.argv[1] == "--expected":
        case, path = sys.argv[2], sys.argv[3]
        text = expected(case, OTHER[case]())
        if text is not None:
            with open(path, "wb") as handle:
                handle.write(text)
        return
    case, path = sys.argv[1], sys.argv[2]
    if case.startswith("nest:"):
        content = NESTING[case[5:]](int(sys.argv[3]) if len(sys.argv) > 3 else 100000)
    else:
        content = OTHER[case]()
    with open(path, "wb") as handle:
        handle.write(content)


if __name__ == "__main__":
    main()
