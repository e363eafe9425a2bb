// What git says about the working tree: the Rust sources it tracks under
// crates/ and device/, and the top directory. Any failure of git is fatal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Paths end to end in one buffer, each followed by a NUL: a listing of many
// files takes little more than its own bytes, not a heap block per path.
class PathList {
 public:
  size_t size() const { return starts_.size(); }
  std::string_view operator[](size_t i) const {
    const size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1 : used_ - 1;
    return std::string_view(bytes_).substr(starts_[i], end - starts_[i]);
  }
  const char* c_str(size_t i) const { return bytes_.data() + starts_[i]; }
  std::vector<std::string> to_strings() const;

 private:
  friend PathList rust_source_paths(std::string listing);
  std::string bytes_;
  size_t used_ = 0;  // bytes_ beyond this is what the listing held besides
  std::vector<size_t> starts_;
};

// The tracked paths under crates/ and device/ that end in ".rs", in git's order.
PathList list_rust_sources();

// What asking git for the working tree's top directory gave: the directory, with links
// resolved, or the message a run ends with.
struct ToplevelLookup {
  std::optional<std::string> directory;
  std::string failure;
};
ToplevelLookup look_up_toplevel();
// The directory; a failure is fatal.
std::string find_toplevel();

// The paths in git's listing that end in ".rs", in order. Lines end at LF; a CR
// just before the LF is dropped; text after the last LF is a final line. A name
// git prints quoted (a tab, a quote, a byte outside ASCII) is unquoted first.
// The paths are kept in the listing's own buffer.
PathList rust_source_paths(std::string listing);

// A path as git quotes it, C-style inside double quotes, back to its bytes; none
// when `line` is not a well-formed quoted name.
std::optional<std::string> unquote_git_path(std::string_view line);
