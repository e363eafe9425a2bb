// A small JSON reader for the tests that check the tool's JSON lines (and rustc's):
// one value per text, objects keeping their members' order.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One field per kind of value: `type` tells which one counts, and the reader leaves the others at
// their defaults.
struct Json {
  // type_name indexes its names by these values, so both lists must keep the same order.
  enum class Type { null, boolean, number, string, array, object };
  Type type = Type::null;
  bool boolean = false;
  // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
  double number = 0;
  std::string string;
  std::vector<Json> array;
  // A member of an object. Not a std::pair: a pair may not hold the incomplete Json (clang
  // refuses it), while a vector of a struct declared here may.
  struct Member;
  std::vector<Member> object;

  // Null when the key is absent, and also for a value that is not an object, whose member list is
  // empty.
  const Json* find(std::string_view key) const;
  // The member `key`; throws when there is none, so a test fails with the key's name.
  const Json& operator[](std::string_view key) const {
    // The reference points into this Json and lasts no longer than it does.
    if (const Json* value = find(key)) return *value;
    throw std::out_of_range("no member \"" + std::string(key) + "\"");
  }
  std::vector<std::string> keys() const;
  static const char* type_name(Type type) {
    static const char* const names[] = {"null", "boolean", "number", "string", "array", "object"};
    return names[static_cast<int>(type)];
  }
};

// Holds a Json by value, so it can be defined only once Json is complete; find and keys, which
// look inside members, follow it for that reason.
struct Json::Member {
  std::string first;
  Json second;
};

inline const Json* Json::find(std::string_view key) const {
  // A linear search in text order, so the first of duplicate keys wins: {"a":1,"a":2} gives 1.
  // keys() lists both.
  for (const auto& [name, value] : object)
    if (name == key) return &value;
  return nullptr;
}

inline std::vector<std::string> Json::keys() const {
  std::vector<std::string> names;
  for (const auto& member : object) names.push_back(member.first);
  return names;
}

// A recursive descent over one shared cursor. value() picks a method by the first character, and
// each method leaves the cursor just past what it read. A failure is passed straight up and ends
// the whole parse, so the cursor is not rewound.
class JsonReader {
 public:
  // The value `text` holds, or nothing when it is not exactly one JSON value.
  static std::optional<Json> parse(std::string_view text) {
    JsonReader reader(text);
    std::optional<Json> value = reader.value();
    reader.space();
    // For `1 2` the cursor stops at 2 of 3 characters, and the text is refused.
    if (!value || reader.at_ < text.size()) return std::nullopt;
    return value;
  }

 private:
  explicit JsonReader(std::string_view text) : text_(text) {}

  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(std::string_view word) {
    // substr shortens at the end of the text, so a cut-off word is a mismatch. The cursor moves
    // only on a match.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<Json> value() {
    space();
    // The limit bounds the recursion: 200 values inside one another are read, a 201st is refused.
    if (at_ >= text_.size() || ++depth_ > 200) return std::nullopt;
    Json out;
    const char c = text_[at_];
    bool ok = true;
    if (c == '{') {
      out.type = Json::Type::object;
      ok = members(out);
    } else if (c == '[') {
      out.type = Json::Type::array;
      ok = elements(out);
    } else if (c == '"') {
      out.type = Json::Type::string;
      ok = string(out.string);
    } else if (take("true") || take("false")) {
      out.type = Json::Type::boolean;
      // `c` was saved before take() moved the cursor, so it still tells true from false.
      out.boolean = c == 't';
    } else if (take("null")) {
      out.type = Json::Type::null;
    } else {
      // Whatever is left is tried as a number, so a stray character such as `x` fails there.
      out.type = Json::Type::number;
      ok = number(out.number);
    }
    // Only nesting counts towards the limit, not the number of values side by side.
    --depth_;
    if (!ok) return std::nullopt;
    return out;
  }

  bool members(Json& out) {
    ++at_;
    space();
    // An empty object is accepted only here; after a comma a name must follow, so {"a":1,} is
    // refused.
    if (take("}")) return true;
    while (true) {
      space();
      std::string name;
      // string() skips the opening quote without looking at it, so it is checked first.
      if (at_ >= text_.size() || text_[at_] != '"' || !string(name)) return false;
      space();
      if (!take(":")) return false;
      std::optional<Json> member = value();
      if (!member) return false;
      out.object.push_back({std::move(name), std::move(*member)});
      space();
      if (take("}")) return true;
      if (!take(",")) return false;
    }
  }

  bool elements(Json& out) {
    ++at_;
    space();
    if (take("]")) return true;
    while (true) {
      std::optional<Json> element = value();
      // This also refuses `[1,]`: value() meets the bracket and cannot read it as a number.
      if (!element) return false;
      out.array.push_back(std::move(*element));
      space();
      if (take("]")) return true;
      if (!take(",")) return false;
    }
  }

  bool hex4(uint32_t& out) {
    if (at_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      // Each digit shifts the earlier ones up four bits: 00e9 gives 14, then 14 * 16 + 9 = 233.
      out = out * 16 + static_cast<uint32_t>(digit);
    }
    return true;
  }

  static void append_utf8(std::string& out, uint32_t code) {
    // Six bits go into each continuation byte and the rest into the lead byte: 0xE9 becomes 0xC3
    // 0xA9.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool string(std::string& out) {
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // The cast keeps bytes from 0x80 up from counting as negative where char is signed; they are
      // copied unchanged.
      if (static_cast<unsigned char>(c) < 0x20) return false;  // JSON escapes these
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      // Matched by position: `n` is at index 5 of the first, the newline at index 5 of the second.
      const std::string_view simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
      if (size_t i = simple.find(e); i != std::string_view::npos) {
        out += meant[i];
        continue;
      }
      uint32_t code = 0;
      if (e != 'u' || !hex4(code)) return false;
      if (code >= 0xD800 && code < 0xDC00) {
        uint32_t low = 0;
        if (!take("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      } else if (code >= 0xDC00 && code < 0xE000) {
        // A low surrogate with no high one before it stands for no character.
        return false;
      }
      append_utf8(out, code);
    }
    // The text ended before the closing quote.
    return false;
  }

  bool number(double& out) {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const size_t digits = at_;
    // Gathers loosely and leaves the form to strtod: `1-2` is taken whole, strtod stops after the
    // 1, and the end check refuses it.
    while (at_ < text_.size() &&
           std::string_view("0123456789.eE+-").find(text_[at_]) != std::string_view::npos)
      ++at_;
    if (at_ == digits) return false;
    // strtod needs a terminating null, which a view does not promise.
    const std::string literal(text_.substr(start, at_ - start));
    char* end = nullptr;
    out = std::strtod(literal.c_str(), &end);
    return end == literal.c_str() + literal.size();
  }

  std::string_view text_;
  // Never passes the end of `text_`; take() relies on that, as substr throws beyond it.
  size_t at_ = 0;
  int depth_ = 0;
};
