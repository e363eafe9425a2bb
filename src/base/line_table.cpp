/*
 * Scans the text once for line feeds, then answers offset lookups by binary search over the sorted
 * line starts.
 */
#include "base/line_table.h"

#include <algorithm>
#include <cstring>

namespace base {

LineTable::LineTable(std::string_view text) : text_size_(text.size()) {
  starts_.reserve(text.size() / 32 + 1);
  starts_.push_back(0);
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* p = begin; p < end;) {
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (found == nullptr) break;
    p = static_cast<const char*>(found) + 1;
    starts_.push_back(static_cast<size_t>(p - begin));
  }
}

size_t LineTable::line_index(size_t offset) const {
  // For "ab\ncd" the starts are {0, 3}: offset 2, the line feed itself, gives index 0, and offset
  // 3 gives index 1. The leading 0 keeps the subtraction from wrapping.
  auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<size_t>(after - starts_.begin()) - 1;
}

Position LineTable::position(size_t offset) const {
  const size_t index = line_index(offset);
  return Position{index + 1, offset - starts_[index]};
}

}  // namespace base
