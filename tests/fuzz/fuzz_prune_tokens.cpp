// libFuzzer target: the edit pipeline on Rust-shaped text. The first byte picks
// a frame around MidRegion or MidOperation, every further byte a token from the
// table below; delimiters are kept balanced so that much of it lexes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"

namespace {

// Fixed text around the generated tokens. A brace opened in `before` is closed in `after`.
struct Frame {
  std::string_view before;
  std::string_view after;
};

// The empty frame lets the bytes shape the whole file; the others place them in a function, a
// struct body, a struct expression, an impl or a constant's value. The first byte picks by
// remainder, so with eight frames byte 10 gives frame 2. Adding or moving a frame changes what
// saved inputs mean.
constexpr Frame frames[] = {
    {"", ""},
    {"fn f() {\n    ", "\n}\n"},
    {"struct MidRegion {\n    ", "\n}\n"},
    {"pub struct MidOperation {\n    ", "\n}\n"},
    {"fn f() {\n    let r = MidRegion {\n        ", "\n    };\n}\n"},
    {"fn f() { MidOperation { ", " } }"},
    {"impl MidRegion {\n    fn new() -> Self {\n        ", "\n    }\n}\n"},
    {"const R: MidRegion = ", ";\n"},
};

// The markers are compared by content and never written out, so no real token may have the same
// spelling.
constexpr std::string_view open_marker = "<open>";
constexpr std::string_view close_marker = "<close>";

// A byte selects by remainder here as well: with 135 entries, byte 140 gives entry 5,
// "peak_memory:". Inserting an entry shifts the meaning of saved inputs. Each marker is listed
// three times to make it come up more often.
constexpr std::string_view tokens[] = {
    // The names the tool looks for, and near misses.
    "MidRegion",
    "MidOperation",
    "peak_memory",
    "estimated_cycles",
    "estimated_exchange_cycles",
    "peak_memory:",
    "estimated_cycles:",
    "MidRegion {",
    "MidOperation {",
    "r#peak_memory",
    "r#MidRegion",
    "MidRegions",
    "ir::MidRegion",
    "Self",
    "self",
    "id",
    "x",
    "T",
    "u64",
    "Vec",
    // Keywords.
    "fn",
    "struct",
    "enum",
    "union",
    "let",
    "mut",
    "pub",
    "pub(crate)",
    "crate",
    "impl",
    "for",
    "where",
    "if",
    "else",
    "match",
    "while",
    "loop",
    "return",
    "break",
    "continue",
    "move",
    "async",
    "await",
    "const",
    "static",
    "unsafe",
    "mod",
    "use",
    "type",
    "trait",
    "dyn",
    "as",
    "in",
    "ref",
    "box",
    "yield",
    "macro_rules!",
    "extern",
    "super",
    "gen",
    "try",
    "default",
    // Literals and lifetimes.
    "'a",
    "'static",
    "0",
    "1u8",
    "2.0",
    "0.",
    "\"s\"",
    "'c'",
    "b\"b\"",
    "r#\"raw\"#",
    "c\"c\"",
    "true",
    "'ä'",
    "\"é\"",
    // Punctuation.
    ";",
    ",",
    ".",
    ":",
    "::",
    "->",
    "=>",
    "=",
    "==",
    "!=",
    "<",
    ">",
    "<=",
    ">=",
    "+",
    "-",
    "*",
    "/",
    "%",
    "^",
    "!",
    "&",
    "&&",
    "|",
    "||",
    "?",
    "@",
    "#",
    "$",
    "~",
    "..",
    "..=",
    "...",
    "+=",
    "-=",
    "<<",
    ">>",
    "_",
    "::<",
    // Attributes, comments, macros, layout.
    "#[cfg(x)]",
    "#![allow(x)]",
    "///doc\n",
    "//!inner\n",
    "// c\n",
    "/* c */",
    "/** d */",
    "\n",
    "\r\n",
    "\t",
    "vec!",
    "println!",
    "..base",
    "..Default::default()",
    // Delimiters: opened here, closed in matching pairs.
    open_marker,
    open_marker,
    open_marker,
    close_marker,
    close_marker,
    close_marker,
};
constexpr size_t token_count = sizeof tokens / sizeof tokens[0];

constexpr char openers[] = {'(', '[', '{'};

// Expects one of the openers; whatever is neither '(' nor '[' gets a closing brace.
char closer_for(char opener) {
  return opener == '(' ? ')' : opener == '[' ? ']' : '}';
}

// Needs at least one byte, for the frame. For example, the bytes 2, 5, 18, 77 give the MidRegion
// struct frame around "peak_memory: u64 , ".
std::string build_source(const uint8_t* data, size_t size) {
  const Frame& frame = frames[data[0] % (sizeof frames / sizeof frames[0])];
  std::string text(frame.before);
  std::vector<char> open;
  for (size_t i = 1; i < size; ++i) {
    std::string_view token = tokens[data[i] % token_count];
    if (token == open_marker) {
      // The byte's upper bits choose the delimiter, so every kind stays reachable.
      char opener = openers[(data[i] / token_count) % 3];
      open.push_back(opener);
      text += opener;
    } else if (token == close_marker) {
      // With nothing open a close marker adds no text, not even the space.
      if (open.empty()) continue;
      text += closer_for(open.back());
      open.pop_back();
    } else {
      text += token;
    }
    // The space keeps neighbours apart: "<" followed by "=" stays two tokens, and "<=" has its own
    // entry.
    text += ' ';
  }
  // Closes what the markers left open, innermost first, before the frame's own ending is added.
  while (!open.empty()) {
    text += closer_for(open.back());
    open.pop_back();
  }
  text += frame.after;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no byte to choose a frame with.
  if (size == 0) return 0;
  const std::string source = build_source(data, size);
  // The lambda refers to the local `source`. The front end is checked first, so a fault in the
  // lexer or parser is reported there and not as a pipeline failure.
  fuzz::on_big_stack([&source] {
    fuzz::check_front_end(source);
    fuzz::check_pipeline(source);
  });
  return 0;
}
