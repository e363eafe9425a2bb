// Messages on the standard streams: the fatal diagnostic, with the source line
// it is about when there is one, warnings, and how an operating-system error
// is described in them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_table.h"

inline constexpr int fatal_exit_status = 101;
inline constexpr int usage_exit_status = 2;

// The symbolic name of an errno value ("ENOENT"), or "" when it is not known.
std::string_view errno_name(int error);

// "ENOENT (errno 2): No such file or directory".
std::string describe_os_error(int error);

// Writes all of `bytes` to `fd`, retrying after interruptions and short writes.
// Returns 0, or the errno of the write that failed.
int write_fully(int fd, std::string_view bytes);

// A place in a file, as an editor counts it, with the line that holds it.
struct SourceLocation {
  std::string path;
  size_t line = 0;    // from 1
  size_t column = 0;  // from 1, in characters; a byte-order mark is not one
  // Without its line end (or byte-order mark), held by `line_storage`, which the places on
  // one line share: a long line is not copied for each of them.
  std::string_view line_text;
  std::shared_ptr<const std::string> line_storage;
  size_t caret_byte = 0;  // bytes of `line_text` before the character marked
  // Where the marked character is in the file, in bytes from its start (a byte-order mark
  // counted, as the compiler counts), and its length: 0 at the end of the file.
  size_t byte = 0;
  size_t width = 0;
};

// The location of byte `offset` (at most text.size()) of the UTF-8 `text`, whose line table is
// `lines`. The end of a text that ends in a line feed is where the compiler puts it: on the last
// line, past the line feed.
SourceLocation locate(std::string path, std::string_view text, const base::LineTable& lines,
                      size_t offset);

// Locates places of one text as `locate` does. Columns are counted on from the last place
// located when it is earlier on the same line, so places in source order cost what lies
// between them, not the line up to each.
class Locator {
 public:
  Locator(std::string_view text, const base::LineTable& lines) : text_(text), lines_(lines) {}
  SourceLocation locate(std::string path, size_t offset);

 private:
  std::string_view text_;
  const base::LineTable& lines_;
  // The line last located on, and a character boundary on it with its column.
  size_t line_start_ = 0;
  size_t line_end_ = 0;
  std::shared_ptr<const std::string> line_;
  size_t counted_byte_ = 0;
  size_t counted_column_ = 1;
};

struct Diagnostic {
  std::string message;
  std::optional<SourceLocation> location;
  std::string note;     // a closing "= note:" line when not empty
  std::string label{};  // beside the caret, when not empty
  // Other places in the same file, each labelled, as the compiler's further spans: marked `-`,
  // or `^` as the diagnostic's own place when primary.
  struct OtherPlace {
    SourceLocation at;
    std::string label;
    bool primary = false;
  };
  std::vector<OtherPlace> others{};
};

// A note is a message of its own only after a run: what is left to do.
enum class Severity { error, warning, note };

// The diagnostic as lines of text, each ending in a line feed:
//   prune_fields: error: MESSAGE
//    --> PATH:LINE:COLUMN
//     |
//   12 |     source line
//     |     ^ LABEL
//     = note: NOTE
// Other places show their lines too, in line order, or share a line:
//   12 |     let x = (1, [2);
//      |             -   ^ ^ OTHER LABEL
//      |             |   |
//      |             |   LABEL
//      |             THIRD LABEL
// With `colour`, the severity, the gutter and the caret carry terminal escapes.
std::string render(const Diagnostic& diagnostic, Severity severity, bool colour);

// True when standard error is a terminal and NO_COLOR is unset or empty.
bool stderr_wants_colour();

// Counts a file the run has rewritten, on the thread that writes them: a later stop with
// status 101 then ends its diagnostic with a note that says how many were.
void count_rewritten_file();

// Writes the diagnostic as an error to standard error, unbuffered, as the reporter in use
// lays it out (reporter.h), then ends the process with status 101 (also when it cannot be
// written).
[[noreturn]] void die(const Diagnostic& diagnostic);

// The same for a message without a place: one line, "prune_fields: error: MESSAGE".
[[noreturn]] void die(std::string_view message);

// Reports the message as a warning without a place: "prune_fields: warning: MESSAGE" and a
// line feed on standard error, in the human layout.
void warn(std::string_view message);
