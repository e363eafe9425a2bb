// Writes one JSON value as compact text, as the compiler's machine-readable diagnostics are
// written: no spaces, keys in the order given, text in UTF-8 with only what JSON requires
// escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The key of the next member of the object being written.
  JsonWriter& key(std::string_view name);
  // A string; bytes that are not UTF-8 (a path can hold any) become U+FFFD, as the compiler
  // shows such a path.
  JsonWriter& string(std::string_view text);
  JsonWriter& number(size_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  const std::string& text() const { return out_; }

 private:
  void before_value();
  void append_string(std::string_view text);
  std::string out_;
  // For each object or array open: whether it has a member yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};
