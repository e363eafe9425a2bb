// Messages name the file and the place, and say what became of the file.
#include "program/file_failures.h"

#include <utility>

#include "migration/pruning.h"
#include "program/diagnostics.h"
#include "program/reporter.h"

namespace {

// Where an edit left text that does not parse: the line as the edit left it,
// but numbered as in the file on disk, which is still the original.
struct EditedPlaces {
  // The path and the edit are held by reference and the text as a view, so all three must outlive
  // this object.
  const std::string& path;
  std::string_view original;
  const Pruned& edit;
  // Members are initialised in declaration order, so the line tables must come after the texts
  // they are built from.
  base::LineTable original_lines{original};
  base::LineTable edited_lines{edit.edited};

  SourceLocation locate_edited(size_t offset) const {
    SourceLocation shown = locate(path, edit.edited, edited_lines, offset);
    SourceLocation in_file =
        locate(path, original, original_lines, original_offset(edit.removed, offset));
    shown.line = in_file.line;
    shown.column = in_file.column;
    shown.byte = in_file.byte;
    return shown;
  }
};

// The parser's labels, with its other places located as `locate_at` locates one.
template <typename Locate>
void add_labels(Diagnostic& diagnostic, const syntax::SyntaxError& error, Locate locate_at) {
  diagnostic.label = error.label;
  for (const syntax::SyntaxLabel& other : error.others)
    diagnostic.others.push_back({locate_at(other.offset), other.text, other.primary});
}

}  // namespace

Diagnostic unparsable_diagnostic(const std::string& path, std::string_view text,
                                 const Unparsable& failure) {
  const syntax::SyntaxError& error = failure.error;
  // Without an edit the file as read is what failed to parse, so offsets apply to `text` directly,
  // and the note stays empty for report_left_alone to fill.
  if (!failure.edit) {
    const base::LineTable lines(text);
    Diagnostic diagnostic{"cannot parse " + path + ": " + error.message,
                          locate(path, text, lines, error.offset), ""};
    add_labels(diagnostic, error, [&](size_t offset) { return locate(path, text, lines, offset); });
    return diagnostic;
  }
  const EditedPlaces places{path, text, *failure.edit};
  SourceLocation location = places.locate_edited(error.offset);
  // Built before `location` is moved into the diagnostic below.
  std::string note = "line " + std::to_string(location.line) +
                     " is shown as removing the fields would leave it; " + path +
                     " was left unchanged";
  Diagnostic diagnostic{"removing the fields from " + path +
                            " would leave text that does not parse: " + error.message,
                        std::move(location), std::move(note)};
  add_labels(diagnostic, error, [&](size_t offset) { return places.locate_edited(offset); });
  return diagnostic;
}

void report_left_alone(const std::string& path, std::string_view text, const Unparsable& failure) {
  Diagnostic diagnostic = unparsable_diagnostic(path, text, failure);
  // A failure after an edit already says the file was left unchanged; only an empty note needs it,
  // which also keeps the next append from starting with a bare semicolon.
  if (diagnostic.note.empty()) diagnostic.note = path + " was left unchanged";
  diagnostic.note += "; the run goes on (--keep-going)";
  reporter().report(diagnostic, Severity::error);
}

void die_unparsable(const std::string& path, std::string_view text, const Unparsable& failure) {
  die(unparsable_diagnostic(path, text, failure));
}

void die_unapplied(const std::string& path, const UnappliedRemovals& failure) {
  die(path + ": cannot apply the removals: " + failure.fault + "; the file was not written");
}

void die_rewrite(const std::string& path, const RewriteFailure& failure) {
  std::string message =
      path + ": cannot " + std::string(failure.step) + ": " + describe_os_error(failure.error);
  // `restore_error` means something only once the file was touched, so `touched` is tested first.
  // A write refused for the file size limit arrives with `touched` false and reads "cannot write:
  // ...; the file is unchanged".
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
