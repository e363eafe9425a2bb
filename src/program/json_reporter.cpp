// The compiler's JSON has no codes for our messages and we make no suggestions, so those
// members are null, as the compiler writes them when it has none. A place is the character
// the human layout's caret marks (none at the end of a file, as the compiler marks it there).
#include "program/json_reporter.h"

#include <unistd.h>

#include "program/display_width.h"
#include "program/human_reporter.h"
#include "program/json_writer.h"
#include "program/reader_output.h"

namespace {

std::string_view level(Severity severity) {
  switch (severity) {
    case Severity::error:
      return "error";
    case Severity::warning:
      return "warning";
    case Severity::note:
      return "note";
  }
  return "error";
}

// The highlight within the line shown, from 1 in characters. It is the place's column but
// where the line is shown as an edit would leave it: the column is the file's, the line
// the edited one.
size_t highlight_start(const SourceLocation& at) {
  if (at.width == 0) return at.column;
  return count_characters(at.line_text.substr(0, at.caret_byte)) + 1;
}

void span(JsonWriter& out, const SourceLocation& at, std::string_view label, bool primary) {
  const size_t column_end = at.column + (at.width > 0 ? 1 : 0);
  const size_t highlight = highlight_start(at);
  out.begin_object();
  out.key("file_name").string(at.path);
  out.key("byte_start").number(at.byte);
  out.key("byte_end").number(at.byte + at.width);
  out.key("line_start").number(at.line);
  out.key("line_end").number(at.line);
  out.key("column_start").number(at.column);
  out.key("column_end").number(column_end);
  out.key("is_primary").boolean(primary);
  out.key("text").begin_array().begin_object();
  out.key("text").string(at.line_text);
  out.key("highlight_start").number(highlight);
  out.key("highlight_end").number(highlight + (at.width > 0 ? 1 : 0));
  out.end_object().end_array();
  out.key("label");
  if (label.empty()) {
    out.null();
  } else {
    out.string(label);
  }
  out.key("suggested_replacement").null();
  out.key("suggestion_applicability").null();
  out.key("expansion").null();
  out.end_object();
}

void child(JsonWriter& out, std::string_view level_name, std::string_view message) {
  out.begin_object();
  out.key("message").string(message);
  out.key("code").null();
  out.key("level").string(level_name);
  out.key("spans").begin_array().end_array();
  out.key("children").begin_array().end_array();
  out.key("rendered").null();
  out.end_object();
}

std::string json_line(const Diagnostic& diagnostic, Severity severity, std::string_view rendered,
                      const std::vector<std::pair<std::string_view, std::string>>& children) {
  JsonWriter out;
  out.begin_object();
  out.key("$message_type").string("diagnostic");
  out.key("message").string(diagnostic.message);
  out.key("code").null();
  out.key("level").string(level(severity));
  out.key("spans").begin_array();
  if (diagnostic.location) {
    span(out, *diagnostic.location, diagnostic.label, true);
    for (const Diagnostic::OtherPlace& other : diagnostic.others)
      span(out, other.at, other.label, other.primary);
  }
  out.end_array();
  out.key("children").begin_array();
  if (!diagnostic.note.empty()) child(out, "note", diagnostic.note);
  for (const auto& [level_name, message] : children) child(out, level_name, message);
  out.end_array();
  out.key("rendered").string(rendered);
  out.end_object();
  return out.text() + "\n";
}

}  // namespace

std::string json_diagnostic(const Diagnostic& diagnostic, Severity severity) {
  return json_line(diagnostic, severity, render(diagnostic, severity, false), {});
}

void JsonReporter::report(const Diagnostic& diagnostic, Severity severity) {
  write_fully(STDERR_FILENO, json_diagnostic(diagnostic, severity));
}

void JsonReporter::leftovers(const std::vector<Diagnostic>& places) {
  std::string lines;
  for (const Diagnostic& place : places) lines += json_diagnostic(place, Severity::warning);
  write_for_reader(lines, "the leftovers");
}

void JsonReporter::usage_error(const Diagnostic& diagnostic, std::string_view usage) {
  std::string rendered = render(diagnostic, Severity::error, false) + std::string(usage);
  std::string_view help = usage.substr(0, usage.find_last_not_of('\n') + 1);
  write_fully(STDERR_FILENO,
              json_line(diagnostic, Severity::error, rendered, {{"help", std::string(help)}}));
}

std::string JsonReporter::fatal(const Diagnostic& diagnostic, int64_t rewritten) const {
  std::vector<std::pair<std::string_view, std::string>> notes;
  if (rewritten > 0) notes.emplace_back("note", rewritten_note(rewritten));
  return json_line(diagnostic, Severity::error, fatal_text(diagnostic, rewritten, false), notes);
}
