// Deletions alone need no general diff: the lines a deleted range touches are
// the changed ones, so the hunks follow from the ranges and the line starts in
// one pass.
#include "migration/unified_diff.h"

#include <algorithm>
#include <span>

#include "base/c_escapes.h"
#include "base/line_table.h"

namespace {

constexpr std::string_view no_newline_marker = "\\ No newline at end of file\n";

// The lines of a text as a diff counts them: line k spans [start(k), start(k + 1)), line
// feed included, and no line follows a final line feed.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text), table_(text) {
    count_ = table_.line_count();
    if (table_.line_start(count_ - 1) == text.size()) --count_;
  }
  size_t count() const { return count_; }
  size_t start(size_t line) const { return line < count_ ? table_.line_start(line) : text_.size(); }
  std::string_view line(size_t k) const { return text_.substr(start(k), start(k + 1) - start(k)); }
  size_t line_of(size_t offset) const { return table_.line_index(offset); }

 private:
  std::string_view text_;
  base::LineTable table_;
  size_t count_ = 0;
};

// Old lines [first, end) and what the deletions leave of them.
struct ChangedBlock {
  size_t first = 0;
  size_t end = 0;
  std::string kept;
};

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t length = std::min(text.find('\n'), text.size() - 1) + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// Groups the ranges by the lines they touch. Touched lines next to each other
// make one block, and so does the line after a deleted line feed when what is
// left of the line before it joins it.
std::vector<ChangedBlock> changed_blocks(std::string_view original, const Lines& lines,
                                         const std::vector<RemovalRange>& removed) {
  std::vector<ChangedBlock> blocks;
  size_t r = 0;
  while (r < removed.size()) {
    if (removed[r].start == removed[r].end) {
      ++r;
      continue;
    }
    ChangedBlock block;
    block.first = lines.line_of(removed[r].start);
    block.end = block.first + 1;
    size_t kept_from = lines.start(block.first);
    while (r < removed.size() && removed[r].start < lines.start(block.end + 1)) {
      const RemovalRange& range = removed[r++];
      if (range.start == range.end) continue;
      block.end = std::max(block.end, lines.line_of(range.end - 1) + 1);
      block.kept.append(original, kept_from, range.start - kept_from);
      kept_from = range.end;
      const bool line_feed_gone =
          range.end == lines.start(block.end) && range.end < original.size();
      const bool whole_lines_gone = block.kept.empty() || block.kept.ends_with('\n');
      if (line_feed_gone && !whole_lines_gone) ++block.end;
    }
    block.kept.append(original, kept_from, lines.start(block.end) - kept_from);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

void append_line(std::string& out, char prefix, std::string_view line) {
  out += prefix;
  out += line;
  if (!line.ends_with('\n')) {
    out += '\n';
    out += no_newline_marker;
  }
}

// "l,n" as in a hunk header: ",n" left out when n is 1, and an empty range
// given by the line before it.
std::string hunk_range(size_t first, size_t count) {
  if (count == 1) return std::to_string(first + 1);
  return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

// Writes the hunk that holds `blocks`; `shift` is how many lines the
// new text has more than the old before the first of them (never positive).
void append_hunk(std::string& out, const Lines& lines, std::span<const ChangedBlock> blocks,
                 long shift, size_t context) {
  const size_t old_first = blocks.front().first - std::min(blocks.front().first, context);
  const size_t old_end = std::min(blocks.back().end + context, lines.count());
  std::string body;
  size_t new_count = 0;
  size_t line = old_first;
  for (const ChangedBlock& block : blocks) {
    for (; line < block.first; ++line, ++new_count) append_line(body, ' ', lines.line(line));
    for (; line < block.end; ++line) append_line(body, '-', lines.line(line));
    for (std::string_view kept : split_lines(block.kept)) {
      append_line(body, '+', kept);
      ++new_count;
    }
  }
  for (; line < old_end; ++line, ++new_count) append_line(body, ' ', lines.line(line));
  const size_t new_first = static_cast<size_t>(static_cast<long>(old_first) + shift);
  out += "@@ -" + hunk_range(old_first, old_end - old_first) + " +" +
         hunk_range(new_first, new_count) + " @@\n";
  out += body;
}

}  // namespace

std::string quote_diff_path(std::string_view path) {
  const auto needs_quotes = [](unsigned char c) {
    return c < 0x20 || c == 0x7F || c >= 0x80 || c == '"' || c == '\\';
  };
  if (std::none_of(path.begin(), path.end(), needs_quotes)) return std::string(path);
  std::string quoted = "\"";
  for (char byte : path) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (!needs_quotes(c)) {
      quoted += byte;
      continue;
    }
    quoted += '\\';
    if (std::optional<char> letter = base::c_escape_letter(byte)) {
      quoted += *letter;
    } else {
      quoted += static_cast<char>('0' + (c >> 6));
      quoted += static_cast<char>('0' + ((c >> 3) & 7));
      quoted += static_cast<char>('0' + (c & 7));
    }
  }
  return quoted + "\"";
}

std::string unified_diff(std::string_view path, std::string_view original,
                         const std::vector<RemovalRange>& removed, size_t context) {
  const Lines lines(original);
  const std::vector<ChangedBlock> blocks = changed_blocks(original, lines, removed);
  if (blocks.empty()) return "";
  const std::string old_name = quote_diff_path("a/" + std::string(path));
  const std::string new_name = quote_diff_path("b/" + std::string(path));
  // As git does, a name with a space ends in a tab so that nothing after it is taken as part of it.
  const std::string_view tab = path.find(' ') == std::string_view::npos ? "" : "\t";
  std::string out = "diff --git " + old_name + " " + new_name + "\n";
  out += "--- " + old_name + std::string(tab) + "\n+++ " + new_name + std::string(tab) + "\n";
  long shift = 0;
  for (size_t first = 0; first < blocks.size();) {
    size_t end = first + 1;
    while (end < blocks.size() && blocks[end].first - blocks[end - 1].end <= 2 * context) ++end;
    std::span<const ChangedBlock> hunk(blocks.data() + first, end - first);
    append_hunk(out, lines, hunk, shift, context);
    for (const ChangedBlock& block : hunk) {
      shift += static_cast<long>(split_lines(block.kept).size()) -
               static_cast<long>(block.end - block.first);
    }
    first = end;
  }
  return out;
}
