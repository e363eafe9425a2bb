/*
 * Builds a sorted table of line starts in one scan; the caller keeps it and passes it back for
 * each binary search.
 */
#include "base/position.h"

#include <algorithm>
#include <cstring>

namespace base {

std::vector<size_t> compute_line_starts(std::string_view text) {
  std::vector<size_t> starts;
  starts.reserve(text.size() / 32 + 1);
  starts.push_back(0);
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* p = begin; p < end;) {
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (found == nullptr) break;
    p = static_cast<const char*>(found) + 1;
    starts.push_back(static_cast<size_t>(p - begin));
  }
  return starts;
}

Position position_at(const std::vector<size_t>& line_starts, size_t offset) {
  auto after = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
  size_t line_index = static_cast<size_t>(after - line_starts.begin()) - 1;
  return Position{line_index + 1, offset - line_starts[line_index]};
}

}  // namespace base
