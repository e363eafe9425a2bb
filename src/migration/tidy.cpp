// The scans look at the text as the plain removal leaves it: the removed fields (with their own
// commas) are stepped over as if already gone, so two fields on one line are judged together.
#include "migration/tidy.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace {

// "Blank" is a space or a tab; a carriage return counts only right before a line feed.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Sorts and joins ranges that overlap or touch.
std::vector<RemovalRange> merged(std::vector<RemovalRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const RemovalRange& a, const RemovalRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<RemovalRange> joined;
  for (const RemovalRange& range : ranges) {
    if (!joined.empty() && range.start <= joined.back().end) {
      joined.back().end = std::max(joined.back().end, range.end);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

class Tidying {
 public:
  Tidying(std::string_view text, std::vector<RemovalRange> fields)
      : text_(text), fields_(std::move(fields)) {}

  // The range of the field [start, end) (its own comma included), whose plain range ends at
  // `plain_end`.
  void tidy(const RemovalRange& field, size_t plain_end, const RemovedFieldFacts& facts) {
    const size_t begin = skip_back(field.start);
    const size_t after = skip_forward(field.end);
    if (begin == 0 || text_[begin - 1] == '\n') {
      if (auto lines_end = end_of_own_lines(after)) {
        whole_lines_.push_back({begin, *lines_end});
        return;
      }
    }
    if (!facts.own_comma && facts.last && facts.kept_before_end &&
        only_a_comma_between(*facts.kept_before_end, field.start)) {
      // `{ a: 1, peak_memory: 2 }`: the comma before it goes, the blanks after it stay, unless
      // they end the line.
      widened_.push_back({*facts.kept_before_end, at_line_end(after) ? after : field.end});
      return;
    }
    if (at_line_end(after)) {
      widened_.push_back({begin, after});
      return;
    }
    size_t end = field.end;
    while (end < text_.size() && is_blank(text_[end])) ++end;
    widened_.push_back({field.start, std::max(end, plain_end)});
  }

  // A pair of braces whose fields all went on one line: `{ }` becomes `{}`.
  void close_up(size_t open, size_t close) { braces_.insert({open, close}); }

  std::vector<RemovalRange> result() {
    std::vector<RemovalRange> all = widened_;
    for (RemovalRange block : merged(whole_lines_)) {
      // A blank line above and below the lines taken: one of them is enough.
      if (block.start > 0 && blank_line_ends_at(block.start - 1)) {
        if (auto below = blank_line_from(block.end)) block.end = *below;
      }
      all.push_back(block);
    }
    all = merged(std::move(all));
    std::vector<RemovalRange> emptied;
    for (auto [open, close] : braces_) {
      size_t at = open + 1;
      while (at < close) {
        if (const RemovalRange* range = range_holding(all, at)) {
          at = range->end;
        } else if (is_blank(text_[at])) {
          ++at;
        } else {
          break;
        }
      }
      if (at == close && close > open + 1) emptied.push_back({open + 1, close});
    }
    all.insert(all.end(), emptied.begin(), emptied.end());
    return merged(std::move(all));
  }

 private:
  // Back from `at` over blanks and removed fields.
  size_t skip_back(size_t at) const {
    for (;;) {
      auto field =
          std::lower_bound(fields_.begin(), fields_.end(), at,
                           [](const RemovalRange& r, size_t offset) { return r.end < offset; });
      if (field != fields_.end() && field->end == at && field->start < at) {
        at = field->start;
      } else if (at > 0 && is_blank(text_[at - 1])) {
        --at;
      } else {
        return at;
      }
    }
  }

  // On from `at` over blanks and removed fields.
  size_t skip_forward(size_t at) const {
    for (;;) {
      auto field =
          std::lower_bound(fields_.begin(), fields_.end(), at,
                           [](const RemovalRange& r, size_t offset) { return r.start < offset; });
      if (field != fields_.end() && field->start == at && field->end > at) {
        at = field->end;
      } else if (at < text_.size() && is_blank(text_[at])) {
        ++at;
      } else {
        return at;
      }
    }
  }

  bool at_line_end(size_t at) const {
    return at == text_.size() || text_[at] == '\n' || text_.substr(at).starts_with("\r\n");
  }

  // Where the lines of a field end when nothing but one plain line comment follows it on its
  // line: past the line feed, or at the end of the text.
  std::optional<size_t> end_of_own_lines(size_t at) const {
    const std::string_view rest = text_.substr(at);
    const bool doc =
        rest.starts_with("//!") || (rest.starts_with("///") && !rest.starts_with("////"));
    if (rest.starts_with("//") && !doc) {
      const size_t line_feed = text_.find('\n', at);
      return line_feed == std::string_view::npos ? text_.size() : line_feed + 1;
    }
    if (!at_line_end(at)) return std::nullopt;
    if (at == text_.size()) return at;
    return text_[at] == '\n' ? at + 1 : at + 2;
  }

  // Between the kept field before a removed one and that field: blanks, removed fields and
  // exactly one comma, on one line.
  bool only_a_comma_between(size_t from, size_t to) const {
    if (from > to) return false;
    int commas = 0;
    for (size_t at = from; at < to;) {
      const size_t next = skip_forward(at);
      if (next != at) {
        at = next;
      } else if (text_[at] == ',' && commas == 0) {
        ++commas;
        ++at;
      } else {
        return false;
      }
    }
    return commas == 1;
  }

  // The line that ends with the line feed at `line_feed` holds only blanks.
  bool blank_line_ends_at(size_t line_feed) const {
    size_t at = line_feed;
    if (at > 0 && text_[at - 1] == '\r') --at;
    while (at > 0 && is_blank(text_[at - 1])) --at;
    return at == 0 || text_[at - 1] == '\n';
  }

  // Past the line feed of the blank line that starts at `at`, if it is one.
  std::optional<size_t> blank_line_from(size_t at) const {
    if (at == 0 || text_[at - 1] != '\n') return std::nullopt;  // the end of the text
    while (at < text_.size() && is_blank(text_[at])) ++at;
    if (text_.substr(at).starts_with("\r\n")) ++at;
    if (at < text_.size() && text_[at] == '\n') return at + 1;
    return std::nullopt;
  }

  std::string_view text_;
  std::vector<RemovalRange> fields_;  // sorted, disjoint: the outermost fields with their commas
  std::vector<RemovalRange> whole_lines_;
  std::vector<RemovalRange> widened_;
  std::set<std::pair<size_t, size_t>> braces_;
};

}  // namespace

std::vector<RemovalRange> tidy_removals(std::string_view text,
                                        const std::vector<RemovalRange>& ranges,
                                        const std::vector<RemovedFieldFacts>& facts) {
  if (facts.size() != ranges.size()) return ranges;
  // A field's own bytes and its own comma: what goes whatever the tidying.
  std::vector<RemovalRange> fields;
  std::vector<size_t> order;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const RemovalRange& range = ranges[i];
    const RemovedFieldFacts& fact = facts[i];
    if (!(range.start <= fact.field_end && fact.field_end <= range.end &&
          range.end <= text.size() && fact.close_brace < text.size())) {
      return ranges;
    }
    fields.push_back({range.start, fact.own_comma ? range.end : fact.field_end});
    order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return fields[a].start != fields[b].start ? fields[a].start < fields[b].start
                                              : fields[a].end > fields[b].end;
  });
  // A field inside another removed field's value goes with it: only the outermost are tidied.
  std::vector<size_t> outermost;
  std::vector<RemovalRange> nested;
  for (size_t i : order) {
    if (!outermost.empty() && fields[i].start < fields[outermost.back()].end) {
      if (fields[i].end > fields[outermost.back()].end) return ranges;  // not a field's shape
      nested.push_back(ranges[i]);
    } else {
      outermost.push_back(i);
    }
  }
  std::vector<RemovalRange> outer_fields;
  for (size_t i : outermost) outer_fields.push_back(fields[i]);
  Tidying tidying(text, outer_fields);
  for (size_t i : outermost) {
    tidying.tidy(fields[i], ranges[i].end, facts[i]);
    if (facts[i].open_brace < facts[i].close_brace) {
      tidying.close_up(facts[i].open_brace, facts[i].close_brace);
    }
  }
  std::vector<RemovalRange> result = tidying.result();
  result.insert(result.end(), nested.begin(), nested.end());
  return merged(std::move(result));
}
