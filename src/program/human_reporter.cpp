// Standard error is asked whether it wants colour at each message, as it may be redirected
// between them only in theory, but asking costs nothing next to the write.
#include "program/human_reporter.h"

#include <unistd.h>

#include "program/reader_output.h"

void HumanReporter::report(const Diagnostic& diagnostic, Severity severity) {
  write_fully(STDERR_FILENO, render(diagnostic, severity, stderr_wants_colour()));
}

void HumanReporter::leftovers(const std::vector<Diagnostic>& places) {
  std::string shown;
  for (const Diagnostic& place : places) shown += render(place, Severity::warning, false);
  write_for_reader(shown, "the leftovers");
}

void HumanReporter::usage_error(const Diagnostic& diagnostic, std::string_view usage) {
  write_fully(STDERR_FILENO,
              render(diagnostic, Severity::error, stderr_wants_colour()) + std::string(usage));
}

std::string HumanReporter::fatal(const Diagnostic& diagnostic, int64_t rewritten) const {
  return fatal_text(diagnostic, rewritten, stderr_wants_colour());
}

std::string rewritten_note(int64_t rewritten) {
  if (rewritten <= 0) return "";
  return (rewritten == 1
              ? "1 file was rewritten before this stop and stays"
              : std::to_string(rewritten) + " files were rewritten before this stop and stay") +
         std::string(" so; `git diff --stat` lists them");
}

std::string fatal_text(const Diagnostic& diagnostic, int64_t rewritten, bool colour) {
  std::string out = render(diagnostic, Severity::error, colour);
  if (rewritten > 0) {
    // A note after the diagnostic's own, with the same margin.
    Diagnostic note = diagnostic;
    note.note = rewritten_note(rewritten);
    std::string rendered = render(note, Severity::error, colour);
    out += rendered.substr(rendered.rfind('\n', rendered.size() - 2) + 1);
  }
  return out;
}
