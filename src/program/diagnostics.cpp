// Fatal diagnostics go out with write(2) so nothing sits in a buffer when the
// process ends with _exit.
#include "program/diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "program/display_width.h"
#include "program/line_window.h"
#include "program/reporter.h"

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

struct ErrnoName {
  int number;
  std::string_view name;
};

#define NAMED(error) \
  ErrnoName {        \
    error, #error    \
  }
constexpr ErrnoName errno_names[] = {
    NAMED(EPERM),     NAMED(ENOENT), NAMED(ESRCH),        NAMED(EINTR),   NAMED(EIO),
    NAMED(ENXIO),     NAMED(E2BIG),  NAMED(ENOEXEC),      NAMED(EBADF),   NAMED(ECHILD),
    NAMED(EAGAIN),    NAMED(ENOMEM), NAMED(EACCES),       NAMED(EFAULT),  NAMED(EBUSY),
    NAMED(EEXIST),    NAMED(EXDEV),  NAMED(ENODEV),       NAMED(ENOTDIR), NAMED(EISDIR),
    NAMED(EINVAL),    NAMED(ENFILE), NAMED(EMFILE),       NAMED(ENOTTY),  NAMED(ETXTBSY),
    NAMED(EFBIG),     NAMED(ENOSPC), NAMED(ESPIPE),       NAMED(EROFS),   NAMED(EMLINK),
    NAMED(EPIPE),     NAMED(ERANGE), NAMED(ENAMETOOLONG), NAMED(ENOSYS),  NAMED(ELOOP),
    NAMED(EOVERFLOW), NAMED(EDQUOT), NAMED(ESTALE),       NAMED(ENOTSUP), NAMED(ECANCELED),
};
#undef NAMED

}  // namespace

std::string_view errno_name(int error) {
  for (const ErrnoName& entry : errno_names) {
    if (entry.number == error) return entry.name;
  }
  return "";
}

std::string describe_os_error(int error) {
  std::string_view name = errno_name(error);
  std::string text(name.empty() ? "unknown error" : name);
  text += " (errno ";
  text += std::to_string(error);
  text += "): ";
  text += std::strerror(error);
  return text;
}

int write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

namespace {

// The source line as shown: control characters other than tabs become their
// visible pictures (U+2400 on), so the line cannot move the cursor.
std::string shown_line(std::string_view line) {
  std::string shown;
  for (char byte : line) {
    unsigned char c = static_cast<unsigned char>(byte);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      char32_t picture = c == 0x7F ? 0x2421 : 0x2400 + c;
      shown += static_cast<char>(0xE0 | (picture >> 12));
      shown += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
      shown += static_cast<char>(0x80 | (picture & 0x3F));
    } else {
      shown += byte;
    }
  }
  return shown;
}

// What goes before the caret so that it stands under the marked character:
// tabs stay tabs, every other character becomes as many spaces as it is wide.
std::string caret_padding(std::string_view before_caret) {
  std::string padding;
  for (size_t i = 0; i < before_caret.size();) {
    char32_t c = next_character(before_caret, i);
    if (c == '\t') {
      padding += '\t';
    } else {
      padding.append(display_width(c), ' ');
    }
  }
  return padding;
}

struct Palette {
  std::string_view severity, gutter, caret, bold, reset;
};

Palette palette(Severity severity, bool colour) {
  if (!colour) return {};
  const std::string_view hue = severity == Severity::error     ? "\x1b[1;31m"
                               : severity == Severity::warning ? "\x1b[1;33m"
                                                               : "\x1b[1;32m";
  return {hue, "\x1b[1;34m", hue, "\x1b[1m", "\x1b[0m"};
}

// A marked place on a shown line: `^` for the error's own place, `-` for another.
struct Mark {
  const SourceLocation* at;
  bool primary;
  std::string_view label;
  size_t byte = 0;  // of the marked character in the text shown of its line
};

// The line, or the window of it shown; its `...`s are drawn as the gutter is.
void render_line(const SourceLocation& line, const LineWindow& window, const std::string& margin,
                 const Palette& p, std::string& out) {
  const std::string number = std::to_string(line.line);
  out += std::string(p.gutter) + std::string(margin.size() - number.size(), ' ') + number + " |" +
         std::string(p.reset);
  if (window.begin == window.end && !window.cut_left && !window.cut_right) {
    out += "\n";
    return;
  }
  const std::string cut = std::string(p.gutter) + "..." + std::string(p.reset);
  out += " ";
  if (window.cut_left) out += cut;
  out +=
      shown_line(std::string_view(line.line_text).substr(window.begin, window.end - window.begin));
  if (window.cut_right) out += cut;
  out += "\n";
}

constexpr size_t most_hanging_bytes = size_t{1} << 16;

// The marks under one line, left to right: the last one's label follows it, the earlier ones'
// hang below them, the rightmost first, as the compiler draws them.
void render_marks(std::string_view text, const std::vector<Mark>& marks, const std::string& margin,
                  const Palette& p, std::string& out) {
  const std::string bar = margin + " " + std::string(p.gutter) + "|" + std::string(p.reset);
  // `bar`, then `symbol(mark)` under each of the marks given, each where its character is.
  auto marked = [&](const std::vector<const Mark*>& which, auto symbol) {
    std::string line = bar + " ";
    size_t shown = 0;  // padding bytes already on the line
    for (const Mark* mark : which) {
      const std::string pad = caret_padding(text.substr(0, std::min(mark->byte, text.size())));
      line += pad.substr(std::min(shown, pad.size())) + symbol(*mark);
      shown = pad.size() + 1;
    }
    return line;
  };
  std::vector<const Mark*> all, hanging;
  for (const Mark& mark : marks) all.push_back(&mark);
  for (size_t i = 0; i + 1 < marks.size(); ++i)
    if (!marks[i].label.empty()) hanging.push_back(&marks[i]);
  // Each hanging label takes a row as wide as the text shown: with very many marks in it
  // they stand alone, so the rows cannot grow as the square of the marks.
  if ((hanging.size() + 1) * text.size() > most_hanging_bytes) hanging.clear();
  std::string line = marked(all, [&](const Mark& mark) {
    return std::string(p.caret) + (mark.primary ? "^" : "-") + std::string(p.reset);
  });
  if (!marks.back().label.empty()) line += " " + std::string(marks.back().label);
  out += line + "\n";
  if (hanging.empty()) return;
  const auto pipe = [&](const Mark&) { return std::string(p.caret) + "|" + std::string(p.reset); };
  out += marked(hanging, pipe) + "\n";
  for (size_t i = hanging.size(); i-- > 0;) {
    std::vector<const Mark*> left(hanging.begin(),
                                  hanging.begin() + static_cast<std::ptrdiff_t>(i));
    left.push_back(hanging[i]);
    out += marked(left,
                  [&](const Mark& mark) {
                    return &mark == hanging[i] ? std::string(mark.label) : pipe(mark);
                  }) +
           "\n";
  }
}

// The code is as wide as the compiler makes it by default: 140 columns with the gutter.
constexpr size_t shown_columns = 140;

// A line and its marks; a long line in windows around them, each shown with its own marks.
void render_windows(std::vector<Mark> marks, const std::string& margin, const Palette& p,
                    std::string& out) {
  const std::string_view line = marks.front().at->line_text;
  std::vector<WindowMark> places;
  for (const Mark& mark : marks)
    places.push_back({std::min(mark.at->caret_byte, line.size()), mark.label.size()});
  const size_t width = shown_columns - std::min(shown_columns / 2, margin.size() + 3);
  for (const LineWindow& window : line_windows(line, places, width)) {
    const std::string text = window_text(line, window);
    const size_t shift = window.cut_left ? std::string_view("...").size() : 0;
    std::vector<Mark> shown(marks.begin() + static_cast<std::ptrdiff_t>(window.first_mark),
                            marks.begin() + static_cast<std::ptrdiff_t>(window.end_mark));
    for (Mark& mark : shown) {
      const size_t byte =
          std::clamp(places[static_cast<size_t>(&mark - shown.data()) + window.first_mark].byte,
                     window.begin, window.end);
      mark.byte = byte - window.begin + shift;
    }
    render_line(*marks.front().at, window, margin, p, out);
    render_marks(text, shown, margin, p, out);
  }
}

// Returns the margin, as wide as the last line's number, which a closing note shares.
std::string render_location(const Diagnostic& diagnostic, const Palette& p, std::string& out) {
  const SourceLocation& location = *diagnostic.location;
  std::vector<Mark> marks{{&location, true, diagnostic.label}};
  for (const Diagnostic::OtherPlace& other : diagnostic.others)
    marks.push_back({&other.at, other.primary, other.label});
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    return a.at->line != b.at->line ? a.at->line < b.at->line : a.at->caret_byte < b.at->caret_byte;
  });
  const std::string margin(std::to_string(marks.back().at->line).size(), ' ');
  const std::string bar = std::string(p.gutter) + "|" + std::string(p.reset);
  out += margin + std::string(p.gutter) + "-->" + std::string(p.reset) + " " + location.path + ":" +
         std::to_string(location.line) + ":" + std::to_string(location.column) + "\n";
  out += margin + " " + bar + "\n";
  for (size_t first = 0; first < marks.size();) {
    size_t last = first + 1;
    while (last < marks.size() && marks[last].at->line == marks[first].at->line) ++last;
    if (first > 0 && marks[first].at->line > marks[first - 1].at->line + 1) out += "...\n";
    render_windows({marks.begin() + static_cast<std::ptrdiff_t>(first),
                    marks.begin() + static_cast<std::ptrdiff_t>(last)},
                   margin, p, out);
    first = last;
  }
  return margin;
}

}  // namespace

SourceLocation locate(std::string path, std::string_view text, const base::LineTable& lines,
                      size_t offset) {
  return Locator(text, lines).locate(std::move(path), offset);
}

SourceLocation Locator::locate(std::string path, size_t offset) {
  offset = std::min(offset, text_.size());
  if (offset == text_.size() && text_.ends_with('\n')) {
    // The compiler starts no line after a final line feed: the end of such a text is on the
    // last line, one character past its line feed (a CRLF counting as one).
    SourceLocation location = locate(std::move(path), offset - 1);
    location.caret_byte = location.line_text.size();
    location.byte = offset;
    location.width = 0;
    location.column = 2 + count_characters(location.line_text);
    return location;
  }
  const size_t line_index = lines_.line_index(offset);
  size_t line_start = lines_.line_start(line_index);
  if (line_start == 0 && text_.starts_with(byte_order_mark)) {
    line_start = std::min(byte_order_mark.size(), offset);
  }
  size_t line_end = lines_.line_end(line_index);
  // Only the CR of a CRLF line end; a lone CR is shown.
  if (line_end < text_.size() && line_end > line_start && text_[line_end - 1] == '\r') --line_end;
  if (line_ == nullptr || line_start != line_start_ || line_end != line_end_) {
    line_start_ = line_start;
    line_end_ = line_end;
    line_ = std::make_shared<const std::string>(text_.substr(line_start, line_end - line_start));
    counted_byte_ = line_start;
    counted_column_ = 1;
  }

  SourceLocation location;
  location.path = std::move(path);
  location.line = line_index + 1;
  location.line_storage = line_;
  location.line_text = *line_;
  location.caret_byte = offset - line_start;
  location.byte = offset;
  if (offset < text_.size()) {
    size_t after = offset;
    next_character(text_, after);
    location.width = after - offset;
  }
  // The characters before the place, as decoding the line up to it counts them.
  size_t from = line_start;
  location.column = 1;
  if (counted_byte_ <= offset) {
    from = counted_byte_;
    location.column = counted_column_;
  }
  location.column += count_characters(text_.substr(from, offset - from));
  // Counting on from here is counting from the line's start only where no character spans it.
  if (starts_character(text_.substr(line_start), offset - line_start)) {
    counted_byte_ = offset;
    counted_column_ = location.column;
  }
  return location;
}

std::string render(const Diagnostic& diagnostic, Severity severity, bool colour) {
  const Palette p = palette(severity, colour);
  std::string out = "prune_fields: ";
  const std::string_view name = severity == Severity::error     ? "error"
                                : severity == Severity::warning ? "warning"
                                                                : "note";
  out += std::string(p.severity) + std::string(name) + std::string(p.reset) + std::string(p.bold) +
         ": " + diagnostic.message + std::string(p.reset) + "\n";
  const std::string margin = diagnostic.location ? render_location(diagnostic, p, out) : "";
  if (!diagnostic.note.empty()) {
    out += margin + " " + std::string(p.gutter) + "=" + std::string(p.reset) + std::string(p.bold) +
           " note" + std::string(p.reset) + ": " + diagnostic.note + "\n";
  }
  return out;
}

bool stderr_wants_colour() {
  const char* no_color = std::getenv("NO_COLOR");
  return ::isatty(STDERR_FILENO) == 1 && (no_color == nullptr || *no_color == '\0');
}

namespace {

// Read by die(), which may run on any thread.
std::atomic<int64_t> files_rewritten{0};

}  // namespace

void count_rewritten_file() {
  files_rewritten.fetch_add(1, std::memory_order_relaxed);
}

void die(const Diagnostic& diagnostic) {
  const int64_t rewritten = files_rewritten.load(std::memory_order_relaxed);
  write_fully(STDERR_FILENO, reporter().fatal(diagnostic, rewritten));
  ::_exit(fatal_exit_status);
}

void die(std::string_view message) {
  die(Diagnostic{std::string(message), std::nullopt, ""});
}

void warn(std::string_view message) {
  reporter().report(Diagnostic{std::string(message), std::nullopt, ""}, Severity::warning);
}
