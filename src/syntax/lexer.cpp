// The Rust lexer: one pass over the bytes, accepting and rejecting exactly what rustc's lexer
// does for the given edition, with rustc's wording and positions for the first error.
#include "syntax/lexer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "base/line_table.h"
#include "base/utf8.h"
#include "syntax/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace syntax {
namespace {

constexpr char32_t end_of_input = 0xFFFFFFFF;
constexpr uint32_t not_found = UINT32_MAX;
constexpr char32_t zero_width_joiner = 0x200D;

// What a byte can be the first byte of; the main loop dispatches on this.
enum class Start : uint8_t {
  unknown,
  whitespace,
  ident,
  letter_r,
  letter_b,
  letter_c,
  digit,
  punct,
  open_delim,
  close_delim,
  slash,
  pound,
  quote,
  double_quote,
  non_ascii,
};

enum ByteFlag : uint8_t {
  ident_start_flag = 1,
  ident_continue_flag = 2,
  whitespace_flag = 4,
  decimal_flag = 8,
  hex_flag = 16,
  // Bytes inside "..." that need a closer look: quote, backslash, CR, NUL, non-ASCII.
  string_special_flag = 32,
  // Bytes after an identifier that need the slow path: a prefix or a non-ASCII character.
  ident_end_special_flag = 64,
  digit_separator_flag = 128,  // `_`
};

struct ByteTables {
  std::array<Start, 256> start{};
  std::array<uint8_t, 256> flags{};
  std::array<TokenKind, 256> punct{};
  std::array<char, 256> opener{};  // for each closing delimiter, the character it closes
};

constexpr ByteTables make_byte_tables() {
  ByteTables t;
  for (int b = 0x80; b < 0x100; ++b) {
    t.start[b] = Start::non_ascii;
    t.flags[b] = string_special_flag | ident_end_special_flag;
  }
  for (unsigned char b : {'"', '\\', '\r', '\0'}) t.flags[b] |= string_special_flag;
  for (unsigned char b : {'#', '"', '\''}) t.flags[b] |= ident_end_special_flag;
  t.flags['_'] |= digit_separator_flag;
  for (unsigned char b : {'\t', '\n', '\v', '\f', '\r', ' '}) {
    t.start[b] = Start::whitespace;
    t.flags[b] |= whitespace_flag;
  }
  for (int b = 0; b < 0x80; ++b) {
    const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
    const bool digit = b >= '0' && b <= '9';
    if (letter) t.start[b] = Start::ident;
    if (digit) t.start[b] = Start::digit;
    if (letter) t.flags[b] |= ident_start_flag | ident_continue_flag;
    if (digit) t.flags[b] |= ident_continue_flag | decimal_flag | hex_flag;
    if ((b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F')) t.flags[b] |= hex_flag;
  }
  t.start['r'] = Start::letter_r;
  t.start['b'] = Start::letter_b;
  t.start['c'] = Start::letter_c;
  // Punctuation and delimiters from token_kinds.def; `/` and `#` get their own Start below.
  struct Punct {
    char c;
    TokenKind kind;
    Start start;
  };
  const Punct puncts[] = {
#define SYNTAX_TOKEN(name)
#define SYNTAX_PUNCT(name, text) {text[0], TokenKind::name, Start::punct},
#define SYNTAX_OPEN(name, text, close) {text[0], TokenKind::name, Start::open_delim},
#define SYNTAX_CLOSE(name, text, open) {text[0], TokenKind::name, Start::close_delim},
#include "syntax/token_kinds.def"
  };
  for (auto [c, kind, start] : puncts) {
    t.start[static_cast<unsigned char>(c)] = start;
    t.punct[static_cast<unsigned char>(c)] = kind;
  }
  for (auto [open, open_kind, open_start] : puncts) {
    if (open_start != Start::open_delim) continue;
    for (auto [close, close_kind, close_start] : puncts)
      if (close_start == Start::close_delim && delimiter_partner(open_kind) == close_kind)
        t.opener[static_cast<unsigned char>(close)] = open;
  }
  t.start['/'] = Start::slash;
  t.start['#'] = Start::pound;
  t.start['\''] = Start::quote;
  t.start['"'] = Start::double_quote;
  return t;
}

constexpr ByteTables byte_tables = make_byte_tables();

// The lexer reads punctuation one character at a time.
#define SYNTAX_TOKEN(name)
#define SYNTAX_PUNCT(name, text) static_assert(sizeof(text) == 2, #name " is one character");
#include "syntax/token_kinds.def"

bool has_flag(char32_t c, ByteFlag flag) {
  return c < 0x80 && (byte_tables.flags[c] & flag);
}

// Pattern_White_Space.
bool is_whitespace(char32_t c) {
  if (c < 0x80) return has_flag(c, whitespace_flag);
  return c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029;
}

bool is_ident_start(char32_t c) {
  if (c < 0x80) return has_flag(c, ident_start_flag);
  return c != end_of_input && unicode::is_xid_start(c);
}

bool is_ident_continue(char32_t c) {
  if (c < 0x80) return has_flag(c, ident_continue_flag);
  return c != end_of_input && unicode::is_xid_continue(c);
}

// Emoji lex into identifiers that rustc reports only after parsing; plain
// ASCII (`#`, `*`, digits) is excluded as rustc excludes it.
bool is_non_ascii_emoji(char32_t c) {
  return c >= 0x80 && c != end_of_input && unicode::is_emoji(c);
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// A character as rustc prints it in messages: printable ASCII as is, else escaped.
std::string escaped_char(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return std::string(1, static_cast<char>(c));
  if (c == '\t') return "\\t";
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  do {
    hex.insert(hex.begin(), digits[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  return "\\u{" + hex + "}";
}

// Keywords: a collision-free hash table built at compile time, so that telling a keyword
// from another identifier is one probe with no branch on the outcome. A name of up to 16
// bytes is packed into two words (in memory order, as sixteen bytes loaded at once are).
struct PackedName {
  uint64_t low = 0;
  uint64_t high = 0;
};

constexpr size_t keyword_table_size = 512;
constexpr size_t max_keyword_length = 11;

constexpr PackedName pack_name(const unsigned char* text, size_t length) {
  PackedName packed;
  for (size_t i = 0; i < length && i < 16; ++i) {
    (i < 8 ? packed.low : packed.high) |= uint64_t{text[i]} << (8 * (i % 8));
  }
  return packed;
}

constexpr PackedName pack_text(std::string_view text) {
  unsigned char bytes[16] = {};
  for (size_t i = 0; i < text.size() && i < 16; ++i) bytes[i] = static_cast<unsigned char>(text[i]);
  return pack_name(bytes, text.size());
}

// The first four bytes and the length tell every keyword apart (`macro`, `macro_rules`);
// four bytes are what a 32-bit x86 can take out of a vector register.
constexpr size_t keyword_slot(uint32_t prefix, size_t length, uint64_t multiplier) {
  const uint64_t key = prefix | (uint64_t{length} << 32);
  return static_cast<size_t>((key * multiplier) >> 55) % keyword_table_size;
}

struct KeywordText {
  std::string_view text;
  Keyword keyword;
};

constexpr KeywordText keyword_texts[] = {
#define X(name, text) {text, Keyword::name},
    SYNTAX_KEYWORDS(X)
#undef X
};

static_assert(std::ranges::all_of(keyword_texts, [](const KeywordText& keyword) {
  return keyword.text.size() <= max_keyword_length;
}));

// The first odd multiplier of a fixed pseudo-random sequence that sends every keyword to a
// slot of its own. The table is large enough for one to come after a few tries, as the
// compilers' limits on constant evaluation need.
constexpr uint64_t find_keyword_multiplier() {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t multiplier = state | 1;
    std::array<bool, keyword_table_size> used{};
    bool collision = false;
    for (const KeywordText& keyword : keyword_texts) {
      const auto prefix = static_cast<uint32_t>(pack_text(keyword.text).low);
      bool& slot = used[keyword_slot(prefix, keyword.text.size(), multiplier)];
      collision = collision || slot;
      slot = true;
    }
    if (!collision) return multiplier;
  }
  return 0;
}

constexpr uint64_t keyword_multiplier = find_keyword_multiplier();
static_assert(keyword_multiplier != 0, "no collision-free keyword table");

struct KeywordTable {
  std::array<PackedName, keyword_table_size> names{};  // all zero in an empty slot
  std::array<Keyword, keyword_table_size> keywords{};
};

constexpr KeywordTable keyword_table = [] {
  KeywordTable table;
  for (const KeywordText& keyword : keyword_texts) {
    const PackedName name = pack_text(keyword.text);
    const auto prefix = static_cast<uint32_t>(name.low);
    const size_t slot = keyword_slot(prefix, keyword.text.size(), keyword_multiplier);
    table.names[slot] = name;
    table.keywords[slot] = keyword.keyword;
  }
  return table;
}();

// The bytes a name of each length keeps.
alignas(16) constexpr std::array<PackedName, 16> name_masks = [] {
  std::array<PackedName, 16> masks{};
  for (size_t length = 0; length < masks.size(); ++length) {
    for (size_t i = 0; i < length; ++i) {
      (i < 8 ? masks[length].low : masks[length].high) |= uint64_t{0xFF} << (8 * (i % 8));
    }
  }
  return masks;
}();

// `keyword` when `match`, else none, chosen by a mask rather than by a branch: whether an
// identifier is a keyword is unpredictable, and compilers branch on `match ? keyword : none`.
static_assert(static_cast<uint8_t>(Keyword::none) == 0);
Keyword keyword_if(bool match, Keyword keyword) {
  const auto mask = static_cast<uint8_t>(-static_cast<int>(match));
  return static_cast<Keyword>(static_cast<uint8_t>(keyword) & mask);
}

Keyword keyword_in_table(PackedName name, size_t length) {
  const size_t slot = keyword_slot(static_cast<uint32_t>(name.low), length, keyword_multiplier);
  const PackedName& entry = keyword_table.names[slot];
  const bool match = ((entry.low ^ name.low) | (entry.high ^ name.high)) == 0;
  return keyword_if(match, keyword_table.keywords[slot]);
}

// `readable` is how many bytes may be read from `text`: at least `length`.
Keyword keyword_of(const unsigned char* text, size_t length, size_t readable) {
  if (length > max_keyword_length) return Keyword::none;
  PackedName name;
  if (std::endian::native == std::endian::little && readable >= 16) {
    std::memcpy(&name.low, text, 8);
    std::memcpy(&name.high, text + 8, 8);
    name.low &= name_masks[length].low;
    name.high &= name_masks[length].high;
  } else {
    name = pack_name(text, length);
  }
  return keyword_in_table(name, length);
}

#if defined(__SSE2__)
__m128i load16(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// 0xFF for the bytes in [first, last]: shifted so that the range starts at -128, one signed
// compare decides.
__m128i in_range(__m128i bytes, char first, char last) {
  const auto shift = static_cast<char>(-128 - first);
  const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(shift));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + (last - first) + 1)));
}

// 0xFF for letters, digits and `_`. Letters are tested case folded; bytes from 0x80 up fall
// outside every range.
__m128i ascii_ident_bytes(__m128i bytes) {
  const __m128i letter = in_range(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 'z');
  const __m128i digit = in_range(bytes, '0', '9');
  const __m128i underscore = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'));
  return _mm_or_si128(_mm_or_si128(letter, digit), underscore);
}

// How many of the sixteen bytes are set in `mask`, counting from the first, before one is not.
uint32_t leading_ones(__m128i mask) {
  return static_cast<uint32_t>(std::countr_one(static_cast<uint32_t>(_mm_movemask_epi8(mask))));
}

// 0xFF for the bytes `mask` leaves clear.
__m128i not_set(__m128i mask) {
  return _mm_xor_si128(mask, _mm_set1_epi8(-1));
}

// Sixteen bytes at a time from `pos`: the first byte that `stops` (0xFF for each byte of sixteen
// to stop at) selects, or the first of the fewer than sixteen left, where a byte loop goes on.
template <class Stops>
uint32_t skip_blocks(const unsigned char* src, uint32_t pos, uint32_t size, Stops stops) {
  while (size - pos >= 16) {
    const auto found = static_cast<uint32_t>(_mm_movemask_epi8(stops(load16(src + pos))));
    if (found != 0) return pos + static_cast<uint32_t>(std::countr_zero(found));
    pos += 16;
  }
  return pos;
}

// keyword_of for a name shorter than sixteen bytes whose bytes are already in a register.
Keyword keyword_of(__m128i head, uint32_t length) {
  const __m128i name = _mm_and_si128(head, load16(&name_masks[length]));
  const auto prefix = static_cast<uint32_t>(_mm_cvtsi128_si32(name));
  const size_t slot = keyword_slot(prefix, length, keyword_multiplier);
  const __m128i entry = load16(&keyword_table.names[slot]);
  const bool match = _mm_movemask_epi8(_mm_cmpeq_epi8(name, entry)) == 0xFFFF;
  return keyword_if(match, keyword_table.keywords[slot]);
}
#endif

// Indentation makes long runs of whitespace common: those go sixteen bytes at a time.
uint32_t skip_ascii_whitespace(const unsigned char* src, uint32_t pos, uint32_t size) {
#if defined(__SSE2__)
  pos = skip_blocks(src, pos, size, [](__m128i bytes) {
    const __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    return not_set(_mm_or_si128(space, in_range(bytes, '\t', '\r')));
  });
#endif
  while (pos < size && (byte_tables.flags[src[pos]] & whitespace_flag)) ++pos;
  return pos;
}

// The end of the run of ASCII identifier characters starting at `pos`.
uint32_t skip_ascii_ident(const unsigned char* src, uint32_t pos, uint32_t size) {
#if defined(__SSE2__)
  pos =
      skip_blocks(src, pos, size, [](__m128i bytes) { return not_set(ascii_ident_bytes(bytes)); });
#endif
  while (pos < size && (byte_tables.flags[src[pos]] & ident_continue_flag)) ++pos;
  return pos;
}

// The first byte at or after `pos` inside a "..." literal that needs a closer look (a quote,
// backslash, CR, NUL or non-ASCII byte), or `size`. Format strings and messages are long.
uint32_t skip_plain_string_bytes(const unsigned char* src, uint32_t pos, uint32_t size) {
#if defined(__SSE2__)
  pos = skip_blocks(src, pos, size, [](__m128i bytes) {
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
                        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                  _mm_cmpeq_epi8(bytes, _mm_setzero_si128())),
                                     _mm_cmplt_epi8(bytes, _mm_setzero_si128())));  // 0x80 and up
  });
#endif
  while (pos < size && !(byte_tables.flags[src[pos]] & string_special_flag)) ++pos;
  return pos;
}

// The line feed that ends the line holding `pos`, or `size`; `bare_cr` gets the first
// carriage return before it that is not part of a CRLF, if there is one. One pass, inline:
// comment lines are short and many, so a library call per line costs more than the scan.
uint32_t find_line_end(const unsigned char* src, uint32_t pos, uint32_t size, uint32_t& bare_cr) {
  bare_cr = not_found;
  for (;;) {
#if defined(__SSE2__)
    pos = skip_blocks(src, pos, size, [](__m128i bytes) {
      return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    });
#endif
    while (pos < size && src[pos] != '\n' && src[pos] != '\r') ++pos;
    if (pos >= size || src[pos] == '\n') return pos;
    if (pos + 1 < size && src[pos + 1] == '\n') return pos + 1;  // CRLF
    if (bare_cr == not_found) bare_cr = pos;
    ++pos;
  }
}

struct AsciiWord {
  uint32_t end;
  Keyword keyword;
};

// The run of ASCII identifier characters at `pos` (which holds one) and the keyword it
// spells, if any.
AsciiWord scan_ascii_word(const unsigned char* src, uint32_t pos, uint32_t size) {
#if defined(__SSE2__)
  // Most words fit in sixteen bytes: one load finds the end and feeds the keyword lookup.
  if (size - pos >= 16) {
    const __m128i head = load16(src + pos);
    const uint32_t length = leading_ones(ascii_ident_bytes(head));
    if (length < 16) return {pos + length, keyword_of(head, length)};
    return {skip_ascii_ident(src, pos + 16, size), Keyword::none};
  }
#endif
  const uint32_t end = skip_ascii_ident(src, pos + 1, size);
  return {end, keyword_of(src + pos, end - pos, size - pos)};
}

// The end of the integer at `pos` when it is a plain decimal or hexadecimal one with no
// suffix, as most are; otherwise not_found and lex_number decides (other bases, floats,
// suffixes, malformed numbers, a non-ASCII character after the digits).
uint32_t plain_integer_end(const unsigned char* src, uint32_t pos, uint32_t size) {
  const auto& flags = byte_tables.flags;
  unsigned digits = decimal_flag | digit_separator_flag;
  uint32_t end = pos + 1;
  if (src[pos] == '0' && end < size && src[end] == 'x') {
    // A digit must come before any `_`.
    if (end + 1 >= size || !(flags[src[end + 1]] & hex_flag)) return not_found;
    digits = hex_flag | digit_separator_flag;
    end += 2;
  }
  while (end < size && (flags[src[end]] & digits)) ++end;
  if (end == size) return end;
  const unsigned char next = src[end];
  if (next >= 0x80 || (flags[next] & ident_continue_flag)) return not_found;
  if (next != '.') return end;
  // `1..2` and `t.0.x` hold integers; `1.5` and `1.` are floats.
  if (digits & hex_flag) return not_found;
  const unsigned char after = end + 1 < size ? src[end + 1] : 0;
  return after == '.' || (flags[after] & ident_start_flag) ? end : not_found;
}

// Delimiter balance, with rustc's recovery so that the error reported is the one rustc
// reports first: a close that matches an outer open closes the inner ones, and when a
// close matches nothing the lexer stops there.
class DelimiterChecker {
 public:
  explicit DelimiterChecker(std::string_view source) : source_(source) { open_.reserve(64); }

  void open(char delim, uint32_t offset) {
    open_.push_back({delim, offset});
    ++open_count_[static_cast<unsigned char>(delim)];
  }

  // The common case: the close matches the innermost open delimiter.
  bool close_innermost(char close_delim) {
    if (open_.empty() || open_.back().delim != opening_of(close_delim)) return false;
    --open_count_[static_cast<unsigned char>(open_.back().delim)];
    open_.pop_back();
    return true;
  }

  // False when the close matches no open delimiter at all.
  bool close(char close_delim, uint32_t offset) {
    const char wanted = opening_of(close_delim);
    while (!open_.empty()) {
      const Found top = open_.back();
      open_.pop_back();
      --open_count_[static_cast<unsigned char>(top.delim)];
      if (top.delim == wanted) return true;
      note_mismatch({close_delim, offset}, top.offset);
      if (open_count_[static_cast<unsigned char>(wanted)] == 0) return true;
    }
    unexpected_ = {close_delim, offset};
    return false;
  }

  // The error after a close that matched nothing: rustc folds earlier `)` and `]`
  // mismatches into it but still reports `}` mismatches first.
  SyntaxError unexpected_close_error() const {
    if (first_brace_mismatch_.close.delim != 0) return mismatch_error(first_brace_mismatch_);
    return {unexpected_.offset,
            std::string("unexpected closing delimiter: `") + unexpected_.delim + "`"};
  }

  // As rustc: the end of the file, with every opener still open labelled beside it (the
  // innermost few, should a hostile file leave thousands open).
  std::optional<SyntaxError> end_of_file_error(uint32_t end) const {
    if (first_mismatch_.close.delim != 0) return mismatch_error(first_mismatch_);
    if (open_.empty()) return std::nullopt;
    SyntaxError error{end, "this file contains an unclosed delimiter"};
    constexpr size_t most_labels = 16;
    const size_t first = open_.size() > most_labels ? open_.size() - most_labels : 0;
    for (size_t i = first; i < open_.size(); ++i)
      error.others.push_back({open_[i].offset, "unclosed delimiter"});
    return error;
  }

 private:
  struct Found {
    char delim = 0;
    uint32_t offset = 0;
  };
  struct Mismatch {
    Found close;
    uint32_t unclosed = 0;              // the offset of the opener the close does not match
    std::optional<uint32_t> candidate;  // an outer opener of the close's kind, as indented
  };

  static char opening_of(char close) {
    return byte_tables.opener[static_cast<unsigned char>(close)];
  }

  // rustc puts the error at the opener left unclosed and marks the close as well; an outer
  // opener the close may have been meant for is labelled too.
  static SyntaxError mismatch_error(const Mismatch& found) {
    SyntaxError error{found.unclosed,
                      std::string("mismatched closing delimiter: `") + found.close.delim + "`",
                      "unclosed delimiter"};
    error.others.push_back({found.close.offset, "mismatched closing delimiter", true});
    if (found.candidate)
      error.others.push_back({*found.candidate, "closing delimiter possibly meant for this"});
    return error;
  }

  // How much whitespace starts line `index` (in bytes, as rustc measures a place's
  // indentation).
  size_t margin_of(const base::LineTable& lines, size_t index) const {
    const size_t start = lines.line_start(index);
    size_t at = start;
    while (at < lines.line_end(index) && (source_[at] == ' ' || source_[at] == '\t')) ++at;
    return at - start;
  }

  // The innermost opener still open that the close would match and that is indented as the
  // close is: rustc's guess at what the close was meant for. Openers come innermost first, so
  // each line is measured once. Only a mismatch gets here, so the line table costs nothing
  // on valid files.
  std::optional<uint32_t> candidate_for(Found close) const {
    const char wanted = opening_of(close.delim);
    const base::LineTable lines(source_);
    const size_t close_margin = margin_of(lines, lines.line_index(close.offset));
    std::optional<size_t> line;
    size_t margin = 0;
    for (size_t i = open_.size(); i-- > 0;) {
      if (open_[i].delim != wanted) continue;
      const size_t index = lines.line_index(open_[i].offset);
      if (index != line) {
        line = index;
        margin = margin_of(lines, index);
      }
      if (margin == close_margin) return open_[i].offset;
    }
    return std::nullopt;
  }

  void note_mismatch(Found close, uint32_t unclosed) {
    // A close that is not consumed is seen again by each enclosing level; count it once.
    if (last_mismatch_offset_ == close.offset) return;
    last_mismatch_offset_ = close.offset;
    const bool first = first_mismatch_.close.delim == 0;
    const bool first_brace = close.delim == '}' && first_brace_mismatch_.close.delim == 0;
    if (!first && !first_brace) return;
    const Mismatch found{close, unclosed, candidate_for(close)};
    if (first) first_mismatch_ = found;
    if (first_brace) first_brace_mismatch_ = found;
  }

  std::string_view source_;
  std::vector<Found> open_;
  std::array<uint32_t, 128> open_count_{};  // by opening character
  uint32_t last_mismatch_offset_ = UINT32_MAX;
  Mismatch first_mismatch_;
  Mismatch first_brace_mismatch_;
  Found unexpected_;
};

// How the characters between quotes are checked.
enum class QuoteMode : uint8_t { character, byte, string, byte_string, c_string };

bool is_byte_mode(QuoteMode mode) {
  return mode == QuoteMode::byte || mode == QuoteMode::byte_string;
}

struct Decoded {
  char32_t c;
  uint32_t size;
};

class Lexer {
 public:
  Lexer(std::string_view source, Edition edition, TokenList& tokens)
      : src_(reinterpret_cast<const unsigned char*>(source.data())),
        size_(static_cast<uint32_t>(source.size())),
        edition_(edition),
        tokens_(tokens),
        delimiters_(source) {}

  std::optional<SyntaxError> run();

 private:
  // Reading: the source is valid UTF-8, so a lead byte is followed by its continuation bytes.
  Decoded decode(uint32_t pos) const;
  char32_t char_at(uint32_t pos) const { return decode(pos).c; }
  bool byte_is(uint32_t pos, char c) const {
    return pos < size_ && src_[pos] == static_cast<unsigned char>(c);
  }
  bool starts_with(uint32_t pos, std::string_view text) const {
    return pos <= size_ && size_ - pos >= text.size() &&
           std::memcmp(src_ + pos, text.data(), text.size()) == 0;
  }
  // A carriage return that is not the first half of a CRLF, which rustc normalises away.
  bool is_bare_cr(uint32_t pos) const { return src_[pos] == '\r' && !byte_is(pos + 1, '\n'); }
  uint32_t find_byte(uint32_t from, char byte) const;
  // The first CR in [begin, end) that is not followed by LF, or not_found.
  uint32_t find_bare_cr(uint32_t begin, uint32_t end) const;
  uint32_t skip_ident_continue(uint32_t pos) const;
  uint32_t skip_suffix(uint32_t pos) const;
  bool edition_2021() const { return edition_ >= Edition::e2021; }

  [[gnu::cold]] bool fail(uint32_t offset, std::string message);
  void push(TokenKind kind, uint32_t begin, uint32_t end, Keyword keyword = Keyword::none) {
    tokens_.push(begin, end, kind, keyword);
  }

  // The start of the file.
  uint32_t skip_shebang(uint32_t pos) const;
  uint32_t skip_trivia(uint32_t pos) const;
  bool skip_frontmatter();
  bool check_frontmatter_close(uint32_t dashes, uint32_t length, uint32_t line, uint32_t end);
  uint32_t line_start(uint32_t pos, uint32_t limit) const;
  uint32_t frontmatter_recovery_end(uint32_t from) const;

  // Tokens.
  bool lex_all();
  bool lex_token(Start start);
  bool lex_non_ascii();
  bool lex_slash();
  bool lex_line_comment(uint32_t start);
  bool lex_block_comment(uint32_t start);
  bool lex_ident(uint32_t start, uint32_t first_size);
  bool lex_emoji_ident(uint32_t start, uint32_t pos);
  bool lex_raw_ident(uint32_t start);
  bool lex_letter_r();
  bool lex_letter_b();
  bool lex_letter_c();
  bool lex_number();
  bool check_number(uint32_t start, uint32_t suffix, int base, bool is_float, bool no_digits,
                    bool empty_exponent);
  bool lex_quote();
  bool lex_lifetime(uint32_t start, uint32_t end, bool starts_with_number);
  bool lex_raw_lifetime(uint32_t start);
  bool lex_char(uint32_t start, uint32_t prefix, QuoteMode mode);
  bool lex_string(uint32_t start, uint32_t prefix, QuoteMode mode);
  bool lex_raw_string(uint32_t start, uint32_t prefix, QuoteMode mode);
  bool lex_pound();
  bool lex_close_delim();
  bool finish_literal(TokenKind kind, uint32_t start, uint32_t suffix_start);

  // Literal contents.
  uint32_t scan_char_body(uint32_t pos) const;
  bool check_char_body(uint32_t start, uint32_t begin, uint32_t end, QuoteMode mode);
  bool check_string_body(uint32_t begin, uint32_t end, QuoteMode mode);
  bool check_raw_body(uint32_t begin, uint32_t end, QuoteMode mode);
  uint32_t check_escape(uint32_t pos, uint32_t end, QuoteMode mode);
  uint32_t check_unicode_escape(uint32_t pos, uint32_t end, QuoteMode mode);

  const unsigned char* src_;
  uint32_t size_;
  uint32_t pos_ = 0;
  Edition edition_;
  TokenList& tokens_;
  DelimiterChecker delimiters_;
  std::optional<SyntaxError> error_;
  std::optional<SyntaxError> late_error_;
};

Decoded Lexer::decode(uint32_t pos) const {
  if (pos >= size_) return {end_of_input, 0};
  const unsigned char* p = src_ + pos;
  const char32_t b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  if (b0 < 0xE0) return {((b0 & 0x1F) << 6) | (p[1] & 0x3Fu), 2};
  if (b0 < 0xF0) return {((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), 3};
  return {((b0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu), 4};
}

uint32_t Lexer::find_byte(uint32_t from, char byte) const {
  if (from >= size_) return size_;
  const void* found = std::memchr(src_ + from, byte, size_ - from);
  return found ? static_cast<uint32_t>(static_cast<const unsigned char*>(found) - src_) : size_;
}

uint32_t Lexer::find_bare_cr(uint32_t begin, uint32_t end) const {
  while (begin < end) {
    const void* found = std::memchr(src_ + begin, '\r', end - begin);
    if (!found) break;
    const auto at = static_cast<uint32_t>(static_cast<const unsigned char*>(found) - src_);
    if (is_bare_cr(at)) return at;
    begin = at + 1;
  }
  return not_found;
}

uint32_t Lexer::skip_ident_continue(uint32_t pos) const {
  while (pos < size_) {
    if (byte_tables.flags[src_[pos]] & ident_continue_flag) {
      ++pos;
    } else if (src_[pos] >= 0x80) {
      const Decoded d = decode(pos);
      if (!unicode::is_xid_continue(d.c)) break;
      pos += d.size;
    } else {
      break;
    }
  }
  return pos;
}

// A literal's suffix is any identifier (XID only: an emoji starts a new token).
uint32_t Lexer::skip_suffix(uint32_t pos) const {
  const Decoded d = decode(pos);
  return is_ident_start(d.c) ? skip_ident_continue(pos + d.size) : pos;
}

bool Lexer::fail(uint32_t offset, std::string message) {
  error_ = SyntaxError{offset, std::move(message)};
  return false;
}

std::optional<SyntaxError> Lexer::run() {
  // Dense code (tables of numbers) has a token per three bytes. Growing would
  // hold the old and the new array at once; pages reserved and never written
  // cost no memory.
  tokens_.tokens.reserve(size_ / 2 + 16);
  pos_ = starts_with(0, "\xEF\xBB\xBF") ? 3 : 0;
  pos_ = skip_shebang(pos_);
  if (!skip_frontmatter() || !lex_all()) return error_;
  if (auto error = delimiters_.end_of_file_error(size_)) return error;
  if (late_error_) return late_error_;
  push(TokenKind::eof, size_, size_);
  return std::nullopt;
}

// `#!` starts a shebang line unless the next token, past whitespace and plain comments,
// is `[` (then it is an inner attribute).
uint32_t Lexer::skip_shebang(uint32_t pos) const {
  if (!starts_with(pos, "#!")) return pos;
  const uint32_t next = skip_trivia(pos + 2);
  if (byte_is(next, '[')) return pos;
  return find_byte(pos, '\n');
}

uint32_t Lexer::skip_trivia(uint32_t pos) const {
  while (pos < size_) {
    const Decoded d = decode(pos);
    if (is_whitespace(d.c)) {
      pos += d.size;
    } else if (starts_with(pos, "//") && !starts_with(pos, "//!") &&
               (!starts_with(pos, "///") || starts_with(pos, "////"))) {
      pos = find_byte(pos, '\n');
    } else if (starts_with(pos, "/*") && !starts_with(pos, "/*!") &&
               (!starts_with(pos, "/**") || starts_with(pos, "/***") || starts_with(pos, "/**/"))) {
      uint32_t depth = 0;
      do {
        if (starts_with(pos, "/*")) {
          ++depth;
          pos += 2;
        } else if (starts_with(pos, "*/")) {
          --depth;
          pos += 2;
        } else {
          ++pos;
        }
      } while (depth > 0 && pos < size_);
    } else {
      break;
    }
  }
  return pos;
}

// A frontmatter block (`---` fence, optional infostring, lines, matching fence) may follow
// the shebang and blank lines. Its rules and messages are rustc's.
bool Lexer::skip_frontmatter() {
  uint32_t pos = pos_;
  char32_t last_whitespace = 0;
  while (pos < size_) {
    const Decoded d = decode(pos);
    if (!is_whitespace(d.c)) break;
    last_whitespace = d.c;
    pos += d.size;
  }
  if (!starts_with(pos, "---")) return true;
  if (last_whitespace != 0 && last_whitespace != '\n') {
    return fail(line_start(pos, pos_), "invalid preceding whitespace for frontmatter opening");
  }
  const uint32_t dashes = pos;
  while (byte_is(pos, '-')) ++pos;
  const uint32_t length = pos - dashes;
  while (byte_is(pos, ' ') || byte_is(pos, '\t')) ++pos;
  if (is_ident_start(char_at(pos))) {
    pos += decode(pos).size;
    for (Decoded d = decode(pos); is_ident_continue(d.c) || d.c == '-' || d.c == '.';
         d = decode(pos)) {
      pos += d.size;
    }
  }
  while (byte_is(pos, ' ') || byte_is(pos, '\t')) ++pos;
  if (byte_is(pos, '\r') && byte_is(pos + 1, '\n')) ++pos;
  if (!byte_is(pos, '\n')) return fail(dashes + length, "invalid infostring for frontmatter");

  // The close is the first line that starts with as many dashes as the opening.
  const std::string fence = "\n" + std::string(length, '-');
  uint32_t end = not_found;
  for (uint32_t at = pos; (at = find_byte(at, '\n')) < size_; ++at) {
    if (starts_with(at, fence)) {
      end = find_byte(at + 1, '\n');
      break;
    }
  }
  if (end == not_found) end = frontmatter_recovery_end(pos);
  const uint32_t last_line = line_start(end, dashes + length);
  if (const uint32_t cr = find_bare_cr(pos, last_line); cr != not_found) {
    return fail(cr, "bare CR not allowed in frontmatter");
  }
  if (!check_frontmatter_close(dashes, length, last_line, end)) return false;
  pos_ = end;
  return true;
}

uint32_t Lexer::line_start(uint32_t pos, uint32_t limit) const {
  while (pos > limit && src_[pos - 1] != '\n') --pos;
  return pos;
}

// Without a matching close, rustc guesses where the frontmatter was meant to end; that
// guess decides which error it reports.
uint32_t Lexer::frontmatter_recovery_end(uint32_t from) const {
  const std::string_view rest(reinterpret_cast<const char*>(src_) + from, size_ - from);
  if (size_t at = rest.find("\n---"); at != rest.npos) {
    return find_byte(from + static_cast<uint32_t>(at) + 1, '\n');
  }
  for (const char* marker : {"\nuse ", "\n//", "\n#["}) {
    if (size_t at = rest.find(marker); at != rest.npos) return from + static_cast<uint32_t>(at);
  }
  // A `---` with only blanks before it on its line; after a miss, the line is taken to
  // start just past that miss, as rustc does.
  for (size_t base = 0, at; (at = rest.find("---", base)) != rest.npos; base = at + 3) {
    const size_t newline = rest.rfind('\n', at);
    const size_t line = newline == rest.npos || newline < base ? base : newline + 1;
    if (rest.find_first_not_of(" \t", line) >= at) {
      // rustc applies the offset within the shortened text to the whole: so do we.
      return find_byte(from + static_cast<uint32_t>(at - base), '\n');
    }
  }
  return size_;
}

// The last line of the frontmatter must be the closing fence.
bool Lexer::check_frontmatter_close(uint32_t dashes, uint32_t length, uint32_t line, uint32_t end) {
  uint32_t pos = line;
  while (pos < end && (src_[pos] == ' ' || src_[pos] == '\t')) ++pos;
  if (!starts_with(pos, "---") || pos + 3 > end) return fail(dashes, "unclosed frontmatter");
  if (pos != line) return fail(line, "invalid preceding whitespace for frontmatter close");
  const uint32_t close_dashes = pos;
  while (pos < end && src_[pos] == '-') ++pos;
  if (pos - close_dashes != length) {
    return fail(dashes, "frontmatter close does not match the opening");
  }
  if (length > 255) {
    return fail(dashes,
                "too many `-` symbols: frontmatter openings may be delimited by up to 255 `-` "
                "symbols, but found " +
                    std::to_string(length));
  }
  uint32_t line_end = end;
  if (line_end > pos && src_[line_end - 1] == '\r' && byte_is(line_end, '\n')) --line_end;
  for (; pos < line_end; ++pos) {
    if (src_[pos] != ' ' && src_[pos] != '\t') {
      return fail(line, "extra characters after frontmatter close are not allowed");
    }
  }
  return true;
}

// The loop keeps its position in a register and handles the common tokens (whitespace,
// punctuation, plain identifiers and integers, matching delimiters) itself; the rest goes to
// lex_token. Source, size and the token list are copied to locals: members would be reloaded
// after every push.
bool Lexer::lex_all() {
  const unsigned char* const src = src_;
  const uint32_t size = size_;
  const auto& flags = byte_tables.flags;
  TokenList& tokens = tokens_;
  uint32_t pos = pos_;
  while (pos < size) {
    // Branches, not a branch-free skip: a predicted branch lets the next token start before
    // the whitespace is measured. Most runs are a single space.
    if (flags[src[pos]] & whitespace_flag) {
      ++pos;
      if (pos < size && (flags[src[pos]] & whitespace_flag)) {
        pos = skip_ascii_whitespace(src, pos + 1, size);
      }
      if (pos >= size) break;
    }
    const unsigned char byte = src[pos];
    const Start start = byte_tables.start[byte];
    switch (start) {
      case Start::punct:
        tokens.push(pos, pos + 1, byte_tables.punct[byte]);
        ++pos;
        continue;
      // A literal prefix (`r"`, `b'`, `br#`, `cr"`, `r#ident`) is a word that ends at a
      // quote or `#`: the slow path looks at those, dispatched on the first letter.
      case Start::letter_r:
      case Start::letter_b:
      case Start::letter_c:
      case Start::ident: {
        const AsciiWord word = scan_ascii_word(src, pos, size);
        if (word.end < size && (flags[src[word.end]] & ident_end_special_flag)) break;
        tokens.push(pos, word.end, TokenKind::ident, word.keyword);
        pos = word.end;
        continue;
      }
      case Start::digit: {
        const uint32_t end = plain_integer_end(src, pos, size);
        if (end == not_found) break;
        tokens.push(pos, end, TokenKind::lit_int);
        pos = end;
        continue;
      }
      case Start::open_delim:
        tokens.push(pos, pos + 1, byte_tables.punct[byte]);
        delimiters_.open(static_cast<char>(byte), pos);
        ++pos;
        continue;
      case Start::close_delim:
        if (!delimiters_.close_innermost(static_cast<char>(byte))) break;
        tokens.push(pos, pos + 1, byte_tables.punct[byte]);
        ++pos;
        continue;
      default:
        break;
    }
    pos_ = pos;
    if (!lex_token(start)) return false;
    pos = pos_;
  }
  pos_ = pos;
  return true;
}

bool Lexer::lex_token(Start start) {
  switch (start) {
    case Start::ident:
      return lex_ident(pos_, 1);
    case Start::letter_r:
      return lex_letter_r();
    case Start::letter_b:
      return lex_letter_b();
    case Start::letter_c:
      return lex_letter_c();
    case Start::digit:
      return lex_number();
    case Start::close_delim:
      return lex_close_delim();
    case Start::slash:
      return lex_slash();
    case Start::pound:
      return lex_pound();
    case Start::quote:
      return lex_quote();
    case Start::double_quote:
      return lex_string(pos_, 0, QuoteMode::string);
    case Start::non_ascii:
      return lex_non_ascii();
    case Start::whitespace:
    case Start::punct:
    case Start::open_delim:
    case Start::unknown:
      break;
  }
  return fail(pos_, "unknown start of token: " + escaped_char(src_[pos_]));
}

bool Lexer::lex_non_ascii() {
  const Decoded d = decode(pos_);
  if (is_whitespace(d.c)) {
    pos_ += d.size;
    return true;
  }
  if (unicode::is_xid_start(d.c)) return lex_ident(pos_, d.size);
  if (unicode::is_emoji(d.c)) return lex_emoji_ident(pos_, pos_ + d.size);
  return fail(pos_, "unknown start of token: " + escaped_char(d.c));
}

bool Lexer::lex_close_delim() {
  const auto byte = src_[pos_];
  if (!delimiters_.close(static_cast<char>(byte), pos_)) {
    error_ = delimiters_.unexpected_close_error();
    return false;
  }
  push(byte_tables.punct[byte], pos_, pos_ + 1);
  ++pos_;
  return true;
}

bool Lexer::lex_slash() {
  const uint32_t start = pos_;
  if (byte_is(start + 1, '/')) return lex_line_comment(start);
  if (byte_is(start + 1, '*')) return lex_block_comment(start);
  push(TokenKind::slash, start, start + 1);
  ++pos_;
  return true;
}

// `//!` is an inner doc comment, `///` an outer one unless a fourth `/` follows.
bool Lexer::lex_line_comment(uint32_t start) {
  uint32_t bare_cr;
  const uint32_t end = find_line_end(src_, start + 2, size_, bare_cr);
  pos_ = end;
  const bool inner = byte_is(start + 2, '!');
  const bool outer = byte_is(start + 2, '/') && !byte_is(start + 3, '/');
  if (!inner && !outer) return true;
  if (bare_cr != not_found) return fail(bare_cr, "bare CR not allowed in doc-comment");
  push(inner ? TokenKind::inner_doc : TokenKind::outer_doc, start, end);
  return true;
}

// Block comments nest. `/*!` is an inner doc comment, `/**` an outer one, except `/**/`
// and `/***`.
bool Lexer::lex_block_comment(uint32_t start) {
  const bool inner = byte_is(start + 2, '!');
  const bool outer =
      byte_is(start + 2, '*') && !byte_is(start + 3, '*') && !byte_is(start + 3, '/');
  uint32_t pos = start + 2;
  uint32_t depth = 1;
  while (pos < size_) {
    const unsigned char byte = src_[pos++];
    if (byte == '/' && byte_is(pos, '*')) {
      ++depth;
      ++pos;
    } else if (byte == '*' && byte_is(pos, '/')) {
      ++pos;
      if (--depth == 0) break;
    }
  }
  if (depth != 0) {
    return fail(start,
                inner || outer ? "unterminated block doc-comment" : "unterminated block comment");
  }
  pos_ = pos;
  if (!inner && !outer) return true;
  if (const uint32_t cr = find_bare_cr(start + 3, pos - 2); cr != not_found) {
    return fail(cr, "bare CR not allowed in block doc-comment");
  }
  push(inner ? TokenKind::inner_doc : TokenKind::outer_doc, start, pos);
  return true;
}

bool Lexer::lex_ident(uint32_t start, uint32_t first_size) {
  const uint32_t end = skip_ident_continue(start + first_size);
  pos_ = end;
  if (end < size_) {
    const unsigned char next = src_[end];
    if (next == '#' || next == '"' || next == '\'') {
      if (edition_2021()) {
        return fail(start,
                    "prefix `" +
                        std::string(reinterpret_cast<const char*>(src_) + start, end - start) +
                        "` is unknown");
      }
    } else if (next >= 0x80 && is_non_ascii_emoji(char_at(end))) {
      return lex_emoji_ident(start, end);
    }
  }
  push(TokenKind::ident, start, end, keyword_of(src_ + start, end - start, size_ - start));
  return true;
}

// rustc lexes an identifier containing emoji as one identifier and rejects it only after
// parsing, so the parser sees an ordinary identifier. `➕` and `➖` alone are an exception:
// they stand in for `+` and `-`.
bool Lexer::lex_emoji_ident(uint32_t start, uint32_t pos) {
  for (Decoded d = decode(pos);
       is_ident_continue(d.c) || is_non_ascii_emoji(d.c) || d.c == zero_width_joiner;
       d = decode(pos)) {
    pos += d.size;
  }
  const Decoded first = decode(start);
  if (start + first.size == pos && (first.c == 0x2795 || first.c == 0x2796)) {
    return fail(start, "unknown start of token: " + escaped_char(first.c));
  }
  push(TokenKind::ident, start, pos);
  pos_ = pos;
  return true;
}

bool Lexer::lex_raw_ident(uint32_t start) {
  const uint32_t name = start + 2;
  const uint32_t end = skip_ident_continue(name + decode(name).size);
  const std::string_view text(reinterpret_cast<const char*>(src_) + name, end - name);
  if (text == "_" || text == "self" || text == "super" || text == "crate" || text == "Self") {
    return fail(start, "`" + std::string(text) + "` cannot be a raw identifier");
  }
  push(TokenKind::raw_ident, start, end);
  pos_ = end;
  return true;
}

bool Lexer::lex_letter_r() {
  const uint32_t start = pos_;
  if (byte_is(start + 1, '#') && is_ident_start(char_at(start + 2))) return lex_raw_ident(start);
  if (byte_is(start + 1, '#') || byte_is(start + 1, '"')) {
    return lex_raw_string(start, 1, QuoteMode::string);
  }
  return lex_ident(start, 1);
}

bool Lexer::lex_letter_b() {
  const uint32_t start = pos_;
  if (byte_is(start + 1, '\'')) return lex_char(start, 1, QuoteMode::byte);
  if (byte_is(start + 1, '"')) return lex_string(start, 1, QuoteMode::byte_string);
  if (byte_is(start + 1, 'r') && (byte_is(start + 2, '"') || byte_is(start + 2, '#'))) {
    return lex_raw_string(start, 2, QuoteMode::byte_string);
  }
  return lex_ident(start, 1);
}

// Before 2021, `c"x"` is the identifier `c` and then a string, as rustc lexes it.
bool Lexer::lex_letter_c() {
  const uint32_t start = pos_;
  if (edition_2021()) {
    if (byte_is(start + 1, '"')) return lex_string(start, 1, QuoteMode::c_string);
    if (byte_is(start + 1, 'r') && (byte_is(start + 2, '"') || byte_is(start + 2, '#'))) {
      return lex_raw_string(start, 2, QuoteMode::c_string);
    }
  }
  return lex_ident(start, 1);
}

// In 2024 `#"..."` and `##` are reserved; before that `#` is always a token of its own.
bool Lexer::lex_pound() {
  const uint32_t start = pos_;
  if (edition_ >= Edition::e2024 && (byte_is(start + 1, '"') || byte_is(start + 1, '#'))) {
    uint32_t pos = start;
    while (byte_is(pos, '#')) ++pos;
    if (!byte_is(pos, '"')) return fail(start, "reserved multi-hash token is forbidden");
    const uint32_t quote = pos;
    for (++pos; pos < size_ && src_[pos] != '"'; ++pos) {
      if (src_[pos] == '\\' && (byte_is(pos + 1, '\\') || byte_is(pos + 1, '"'))) ++pos;
    }
    if (pos >= size_) return fail(quote, "unterminated double quote string");
    return fail(start, "invalid string literal");
  }
  push(TokenKind::pound, start, start + 1);
  ++pos_;
  return true;
}

// Numbers follow rustc: `1.` is a float unless an identifier or a second `.` follows, and
// any identifier after the digits is a suffix (checked by later compiler stages, not here).
bool Lexer::lex_number() {
  const uint32_t start = pos_;
  uint32_t pos = start + 1;
  const auto skip_digits = [&](ByteFlag digit) {
    bool any = false;
    for (; pos < size_ && (src_[pos] == '_' || (byte_tables.flags[src_[pos]] & digit)); ++pos) {
      any = any || src_[pos] != '_';
    }
    return any;
  };
  int base = 10;
  bool no_digits = false;
  bool may_be_float = true;
  if (src_[start] == '0' && (byte_is(pos, 'b') || byte_is(pos, 'o') || byte_is(pos, 'x'))) {
    base = src_[pos] == 'b' ? 2 : src_[pos] == 'o' ? 8 : 16;
    ++pos;
    no_digits = !skip_digits(base == 16 ? hex_flag : decimal_flag);
    may_be_float = !no_digits;
  } else {
    skip_digits(decimal_flag);
  }
  bool is_float = false;
  bool empty_exponent = false;
  const auto skip_exponent = [&] {
    ++pos;
    if (byte_is(pos, '+') || byte_is(pos, '-')) ++pos;
    return skip_digits(decimal_flag);
  };
  if (may_be_float && byte_is(pos, '.') && !byte_is(pos + 1, '.') &&
      !is_ident_start(char_at(pos + 1))) {
    is_float = true;
    ++pos;
    if (pos < size_ && (byte_tables.flags[src_[pos]] & decimal_flag)) {
      skip_digits(decimal_flag);
      if (byte_is(pos, 'e') || byte_is(pos, 'E')) empty_exponent = !skip_exponent();
    }
  } else if (may_be_float && (byte_is(pos, 'e') || byte_is(pos, 'E'))) {
    is_float = true;
    empty_exponent = !skip_exponent();
  }
  pos_ = skip_suffix(pos);
  if (!check_number(start, pos, base, is_float, no_digits, empty_exponent)) return false;
  push(is_float ? TokenKind::lit_float : TokenKind::lit_int, start, pos_);
  return true;
}

bool Lexer::check_number(uint32_t start, uint32_t suffix, int base, bool is_float, bool no_digits,
                         bool empty_exponent) {
  if (no_digits) return fail(start, "no valid digits found for number");
  if (is_float) {
    if (empty_exponent) return fail(start, "expected at least one digit in exponent");
    if (base == 16) return fail(start, "hexadecimal float literal is not supported");
    if (base == 8) return fail(start, "octal float literal is not supported");
    if (base == 2) return fail(start, "binary float literal is not supported");
    return true;
  }
  if (base == 2 || base == 8) {
    for (uint32_t pos = start + 2; pos < suffix; ++pos) {
      if (src_[pos] != '_' && src_[pos] - '0' >= base) {
        return fail(pos, "invalid digit for a base " + std::to_string(base) + " literal");
      }
    }
  }
  return true;
}

// `'` starts a lifetime or a character literal; rustc decides by the next two characters.
bool Lexer::lex_quote() {
  const uint32_t start = pos_;
  const Decoded first = decode(start + 1);
  const char32_t second = char_at(start + 1 + first.size);
  const bool starts_with_number = first.c >= '0' && first.c <= '9';
  if (second == '\'' || !(is_ident_start(first.c) || starts_with_number)) {
    return lex_char(start, 0, QuoteMode::character);
  }
  if (first.c == 'r' && second == '#' && is_ident_start(char_at(start + 3))) {
    return lex_raw_lifetime(start);
  }
  const uint32_t end = skip_ident_continue(start + 1 + first.size);
  if (byte_is(end, '\'')) {
    // `'ab'`: a character literal of more than one character.
    if (!check_char_body(start, start + 1, end, QuoteMode::character)) return false;
    push(TokenKind::lit_char, start, end + 1);
    pos_ = end + 1;
    return true;
  }
  return lex_lifetime(start, end, starts_with_number);
}

bool Lexer::lex_lifetime(uint32_t start, uint32_t end, bool starts_with_number) {
  // rustc reports this one only after everything else, so it waits for the end of the file.
  if (starts_with_number && !late_error_) {
    late_error_ = SyntaxError{start, "lifetimes cannot start with a number"};
  }
  if (byte_is(end, '#') && !starts_with_number && edition_2021()) {
    return fail(start, "prefix `" +
                           std::string(reinterpret_cast<const char*>(src_) + start, end - start) +
                           "` is unknown");
  }
  push(TokenKind::lifetime, start, end);
  pos_ = end;
  return true;
}

// `'r#a` is a raw lifetime from 2021 on; before, it is the lifetime `'r`, then `#`, then `a`.
bool Lexer::lex_raw_lifetime(uint32_t start) {
  if (!edition_2021()) {
    push(TokenKind::lifetime, start, start + 2);
    pos_ = start + 2;
    return true;
  }
  const uint32_t name = start + 3;
  const uint32_t end = skip_ident_continue(name + decode(name).size);
  if (byte_is(end, '\'')) return fail(start, "character literal may only contain one codepoint");
  const std::string_view text(reinterpret_cast<const char*>(src_) + name, end - name);
  if (text == "_" || text == "self" || text == "super" || text == "crate" || text == "Self") {
    return fail(start, "`" + std::string(text) + "` cannot be a raw lifetime");
  }
  push(TokenKind::raw_lifetime, start, end);
  pos_ = end;
  return true;
}

// Where a character literal's closing quote is, by rustc's rules: one character then `'`,
// or anything up to `'` that does not cross a `/` or the end of the line.
uint32_t Lexer::scan_char_body(uint32_t pos) const {
  const Decoded first = decode(pos);
  if (first.c != '\\' && first.c != end_of_input && byte_is(pos + first.size, '\'')) {
    return pos + first.size;
  }
  while (pos < size_) {
    const unsigned char byte = src_[pos];
    if (byte == '\'') return pos;
    if (byte == '/' || (byte == '\n' && !byte_is(pos + 1, '\''))) return not_found;
    if (byte == '\\') ++pos;
    if (pos < size_) pos += decode(pos).size;
  }
  return not_found;
}

bool Lexer::lex_char(uint32_t start, uint32_t prefix, QuoteMode mode) {
  const uint32_t open = start + prefix;
  const uint32_t close = scan_char_body(open + 1);
  if (close == not_found) {
    return fail(open, mode == QuoteMode::byte ? "unterminated byte constant"
                                              : "unterminated character literal");
  }
  pos_ = skip_suffix(close + 1);
  if (!check_char_body(start, open + 1, close, mode)) return false;
  return finish_literal(mode == QuoteMode::byte ? TokenKind::lit_byte : TokenKind::lit_char, start,
                        close + 1);
}

bool Lexer::lex_string(uint32_t start, uint32_t prefix, QuoteMode mode) {
  const uint32_t open = start + prefix;
  uint32_t pos = open + 1;
  bool plain = true;
  for (;;) {
    pos = skip_plain_string_bytes(src_, pos, size_);
    if (pos >= size_) {
      if (mode == QuoteMode::string) return fail(start, "unterminated double quote string");
      return fail(open, mode == QuoteMode::c_string ? "unterminated C string"
                                                    : "unterminated double quote byte string");
    }
    if (src_[pos] == '"') break;
    plain = false;
    pos += src_[pos] == '\\' && (byte_is(pos + 1, '\\') || byte_is(pos + 1, '"')) ? 2 : 1;
  }
  pos_ = skip_suffix(pos + 1);
  if (!plain && !check_string_body(open + 1, pos, mode)) return false;
  const TokenKind kind = mode == QuoteMode::string        ? TokenKind::lit_str
                         : mode == QuoteMode::byte_string ? TokenKind::lit_byte_str
                                                          : TokenKind::lit_c_str;
  return finish_literal(kind, start, pos + 1);
}

// `r#"..."#`: up to 255 hashes, closed by a quote and as many hashes; no escapes.
bool Lexer::lex_raw_string(uint32_t start, uint32_t prefix, QuoteMode mode) {
  uint32_t pos = start + prefix;
  while (byte_is(pos, '#')) ++pos;
  const uint32_t hashes = pos - (start + prefix);
  if (!byte_is(pos, '"')) {
    const char32_t bad = pos < size_ ? char_at(pos) : 0;
    return fail(start, "found invalid character; only `#` is allowed in raw string delimitation: " +
                           escaped_char(bad));
  }
  const uint32_t content = pos + 1;
  uint32_t close = content;
  for (;; ++close) {
    close = find_byte(close, '"');
    if (close >= size_) return fail(start, "unterminated raw string");
    uint32_t closing_hashes = 0;
    while (closing_hashes < hashes && byte_is(close + 1 + closing_hashes, '#')) ++closing_hashes;
    if (closing_hashes == hashes) break;
  }
  if (hashes > 255) {
    return fail(start,
                "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but "
                "found " +
                    std::to_string(hashes));
  }
  const uint32_t suffix = close + 1 + hashes;
  pos_ = skip_suffix(suffix);
  if (!check_raw_body(content, close, mode)) return false;
  const TokenKind kind = mode == QuoteMode::string        ? TokenKind::lit_str
                         : mode == QuoteMode::byte_string ? TokenKind::lit_byte_str
                                                          : TokenKind::lit_c_str;
  return finish_literal(kind, start, suffix);
}

// pos_ is already past the suffix.
bool Lexer::finish_literal(TokenKind kind, uint32_t start, uint32_t suffix_start) {
  if (pos_ == suffix_start + 1 && src_[suffix_start] == '_') {
    return fail(suffix_start, "underscore literal suffix is not allowed");
  }
  push(kind, start, pos_);
  return true;
}

bool Lexer::check_char_body(uint32_t start, uint32_t begin, uint32_t end, QuoteMode mode) {
  if (begin == end) return fail(begin, "empty character literal");
  Decoded d = decode(begin);
  uint32_t next = begin + d.size;
  // rustc sees CRLF as LF.
  if (d.c == '\r' && next < end && src_[next] == '\n') {
    d.c = '\n';
    ++next;
  }
  const char* constant = mode == QuoteMode::byte ? "byte" : "character";
  if (d.c == '\\') {
    next = check_escape(begin, end, mode);
    if (next == not_found) return false;
  } else if (d.c == '\n' || d.c == '\t' || d.c == '\'') {
    return fail(begin,
                std::string(constant) + " constant must be escaped: `" + escaped_char(d.c) + "`");
  } else if (d.c == '\r') {
    return fail(begin, "character constant must be escaped: `\\r`");
  } else if (mode == QuoteMode::byte && d.c >= 0x80) {
    return fail(begin, "non-ASCII character in byte literal");
  }
  if (next != end) return fail(start, "character literal may only contain one codepoint");
  return true;
}

bool Lexer::check_string_body(uint32_t begin, uint32_t end, QuoteMode mode) {
  for (uint32_t pos = begin; pos < end;) {
    const unsigned char byte = src_[pos];
    if (byte == '\\') {
      const bool line_break =
          byte_is(pos + 1, '\n') || (byte_is(pos + 1, '\r') && byte_is(pos + 2, '\n'));
      if (line_break && pos + 1 < end) {
        // A backslash at the end of a line skips the line break and the next line's indent.
        for (++pos; pos < end && (src_[pos] == ' ' || src_[pos] == '\t' || src_[pos] == '\n' ||
                                  src_[pos] == '\r');
             ++pos) {
        }
        continue;
      }
      pos = check_escape(pos, end, mode);
      if (pos == not_found) return false;
    } else if (byte == '\r' && is_bare_cr(pos)) {
      return fail(pos, "bare CR not allowed in string, use `\\r` instead");
    } else if (byte >= 0x80 && is_byte_mode(mode)) {
      return fail(pos, "non-ASCII character in byte string literal");
    } else if (byte == 0 && mode == QuoteMode::c_string) {
      return fail(pos, "null characters in C string literals are not supported");
    } else {
      pos += byte >= 0x80 ? decode(pos).size : 1;
    }
  }
  return true;
}

bool Lexer::check_raw_body(uint32_t begin, uint32_t end, QuoteMode mode) {
  for (uint32_t pos = begin; pos < end; ++pos) {
    const unsigned char byte = src_[pos];
    if (byte == '\r' && is_bare_cr(pos)) return fail(pos, "bare CR not allowed in raw string");
    if (byte >= 0x80 && is_byte_mode(mode)) {
      return fail(pos, "non-ASCII character in raw byte string literal");
    }
    if (byte == 0 && mode == QuoteMode::c_string) {
      return fail(pos, "null characters in C string literals are not supported");
    }
  }
  return true;
}

// Checks the escape at `pos` (a backslash) and returns where it ends, or not_found.
uint32_t Lexer::check_escape(uint32_t pos, uint32_t end, QuoteMode mode) {
  if (pos + 1 >= end) return fail(pos, "invalid trailing slash in literal"), not_found;
  const Decoded d = decode(pos + 1);
  switch (d.c) {
    case 'n':
    case 'r':
    case 't':
    case '\\':
    case '\'':
    case '"':
      return pos + 2;
    case '0':
      if (mode == QuoteMode::c_string) {
        return fail(pos, "null characters in C string literals are not supported"), not_found;
      }
      return pos + 2;
    case 'u':
      return check_unicode_escape(pos, end, mode);
    case 'x':
      break;
    default:
      return fail(pos + 1, std::string(is_byte_mode(mode) ? "unknown byte escape: `"
                                                          : "unknown character escape: `") +
                               escaped_char(d.c) + "`"),
             not_found;
  }
  int value = 0;
  for (uint32_t digit = pos + 2; digit < pos + 4; ++digit) {
    if (digit >= end) return fail(pos, "numeric character escape is too short"), not_found;
    const Decoded h = decode(digit);
    if (hex_value(h.c) < 0) {
      return fail(digit,
                  "invalid character in numeric character escape: `" + escaped_char(h.c) + "`"),
             not_found;
    }
    value = value * 16 + hex_value(h.c);
  }
  if (value > 0x7F && (mode == QuoteMode::character || mode == QuoteMode::string)) {
    return fail(pos, "out of range hex escape"), not_found;
  }
  if (value == 0 && mode == QuoteMode::c_string) {
    return fail(pos, "null characters in C string literals are not supported"), not_found;
  }
  return pos + 4;
}

// `\u{...}`: one to six hex digits (underscores allowed after the first), a valid scalar.
uint32_t Lexer::check_unicode_escape(uint32_t pos, uint32_t end, QuoteMode mode) {
  uint32_t at = pos + 2;
  if (at >= end || src_[at] != '{')
    return fail(pos, "incorrect unicode escape sequence"), not_found;
  ++at;
  uint32_t value = 0;
  int digits = 0;
  for (;;) {
    if (at >= end) return fail(pos, "unterminated unicode escape"), not_found;
    const Decoded d = decode(at);
    if (d.c == '_' && digits == 0) {
      return fail(at, "invalid start of unicode escape: `_`"), not_found;
    }
    if (d.c == '}') break;
    if (d.c != '_') {
      const int digit = hex_value(d.c);
      if (digit < 0) {
        return fail(at, "invalid character in unicode escape: `" + escaped_char(d.c) + "`"),
               not_found;
      }
      if (++digits <= 6) value = value * 16 + static_cast<uint32_t>(digit);
    }
    at += d.size;
  }
  if (digits == 0) return fail(pos, "empty unicode escape"), not_found;
  if (digits > 6) return fail(pos, "overlong unicode escape"), not_found;
  if (is_byte_mode(mode)) return fail(pos, "unicode escape in byte string"), not_found;
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return fail(pos, "invalid unicode character escape"), not_found;
  }
  if (value == 0 && mode == QuoteMode::c_string) {
    return fail(pos, "null characters in C string literals are not supported"), not_found;
  }
  return at + 1;
}

}  // namespace

std::optional<SyntaxError> lex(std::string_view source, Edition edition, TokenList& out) {
  out.clear();
  if (source.size() >= (uint64_t{1} << 32)) return SyntaxError{0, "file too large"};
  if (auto bad = find_invalid_utf8(source)) {
    return SyntaxError{static_cast<uint32_t>(*bad), "stream did not contain valid UTF-8"};
  }
  return Lexer(source, edition, out).run();
}

Keyword keyword_spelled(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  return keyword_of(bytes, text.size(), text.size());
}

}  // namespace syntax
