// Messages name the file and the place, and say what became of the file.
#include "program/file_failures.h"

#include <unistd.h>

#include <utility>

#include "program/diagnostics.h"

namespace {

// Where an edit left text that does not parse: the line as the edit left it,
// but numbered as in the file on disk, which is still the original.
struct EditedPlaces {
  const std::string& path;
  std::string_view original;
  const PruneResult& result;
  base::LineTable original_lines{original};
  base::LineTable edited_lines{result.edited};

  SourceLocation locate_edited(size_t offset) const {
    SourceLocation shown = locate(path, result.edited, edited_lines, offset);
    SourceLocation in_file =
        locate(path, original, original_lines, original_offset(result.removed, offset));
    shown.line = in_file.line;
    shown.column = in_file.column;
    return shown;
  }
};

// The parser's labels, with its other places located as `locate_at` locates one.
template <typename Locate>
void add_labels(Diagnostic& diagnostic, const PruneResult& result, Locate locate_at) {
  diagnostic.label = result.label;
  for (const syntax::SyntaxLabel& other : result.others)
    diagnostic.others.push_back({locate_at(other.offset), other.text, other.primary});
}

}  // namespace

Diagnostic unwritten_diagnostic(const std::string& path, std::string_view text,
                                const PruneResult& result) {
  using Outcome = PruneResult::Outcome;
  switch (result.outcome) {
    case Outcome::parse_failed: {
      const base::LineTable lines(text);
      Diagnostic diagnostic{"cannot parse " + path + ": " + result.message,
                            locate(path, text, lines, result.offset), ""};
      add_labels(diagnostic, result,
                 [&](size_t offset) { return locate(path, text, lines, offset); });
      return diagnostic;
    }
    case Outcome::edited_parse_failed: {
      const EditedPlaces places{path, text, result};
      SourceLocation location = places.locate_edited(result.offset);
      std::string note = "line " + std::to_string(location.line) +
                         " is shown as removing the fields would leave it; " + path +
                         " was left unchanged";
      Diagnostic diagnostic{"removing the fields from " + path +
                                " would leave text that does not parse: " + result.message,
                            std::move(location), std::move(note)};
      add_labels(diagnostic, result, [&](size_t offset) { return places.locate_edited(offset); });
      return diagnostic;
    }
    default:
      return {
          path + ": cannot apply the removals: " + result.message + "; the file was not written",
          std::nullopt, ""};
  }
}

bool may_keep_going(const PruneResult& result) {
  return result.outcome == PruneResult::Outcome::parse_failed ||
         result.outcome == PruneResult::Outcome::edited_parse_failed;
}

void report_left_alone(const std::string& path, std::string_view text, const PruneResult& result) {
  Diagnostic diagnostic = unwritten_diagnostic(path, text, result);
  if (diagnostic.note.empty()) diagnostic.note = path + " was left unchanged";
  diagnostic.note += "; the run goes on (--keep-going)";
  write_fully(STDERR_FILENO, render(diagnostic, Severity::error, stderr_wants_colour()));
}

void die_unwritten(const std::string& path, std::string_view text, const PruneResult& result) {
  die(unwritten_diagnostic(path, text, result));
}

void die_rewrite(const std::string& path, const RewriteFailure& failure) {
  std::string message =
      path + ": cannot " + std::string(failure.step) + ": " + describe_os_error(failure.error);
  if (!failure.touched) {
    message += "; the file is unchanged";
  } else if (failure.restore_error == 0) {
    message += "; its original content was written back";
  } else {
    message += "; writing back its original content failed too (" +
               describe_os_error(failure.restore_error) +
               "), so it may be truncated or partly written";
  }
  die(message);
}
