/*
 * Builds JSON by appending to one string, so the text is complete once the outermost value is
 * closed. Each key and value first passes through before_value(), which decides on the comma from
 * a stack with one entry per open container and from the flag a key leaves behind. The caller must
 * pair every begin with its own end and give a key before each value in an object.
 */
#include "program/json_writer.h"

#include <optional>

#include "base/utf8.h"

namespace {

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += hex[static_cast<unsigned char>(c) >> 4];
          out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
}

}  // namespace

// For {"a":1,"b":2}, key a finds false and marks the object filled, 1 merely clears the flag, and
// key b finds true and writes the comma.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!filled_.empty()) {
    if (filled_.back()) out_ += ',';
    filled_.back() = true;
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  filled_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  filled_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  filled_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  append_string(name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  append_string(text);
  return *this;
}

void JsonWriter::append_string(std::string_view text) {
  out_ += '"';
  while (std::optional<size_t> bad = find_invalid_utf8(text)) {
    append_escaped(out_, text.substr(0, *bad));
    out_ += "\xEF\xBF\xBD";
    // Drops one bad byte, so two in a row give two replacement characters.
    text.remove_prefix(*bad + 1);
  }
  append_escaped(out_, text);
  out_ += '"';
}

JsonWriter& JsonWriter::number(size_t value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}
