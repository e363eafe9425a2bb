// Messages as JSON lines, one object per message, in the form the Rust compiler writes with
// --error-format=json, so that editors, CI annotators and review bots that read the compiler's
// diagnostics read ours: "$message_type", "message", "code", "level", "spans" (each with
// "file_name", byte and line ranges, 1-based character columns, "is_primary", "text",
// "label", "suggested_replacement", "suggestion_applicability", "expansion"), "children" (the
// notes) and "rendered", the message as the human layout shows it (without colour). Each line
// goes to the stream its human text goes to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "program/reporter.h"

class JsonReporter : public Reporter {
 public:
  void report(const Diagnostic& diagnostic, Severity severity) override;
  void leftovers(const std::vector<Diagnostic>& places) override;
  void usage_error(const Diagnostic& diagnostic, std::string_view usage) override;
  std::string fatal(const Diagnostic& diagnostic, int64_t rewritten) const override;
};

// One diagnostic as a line of JSON, ending in a line feed.
std::string json_diagnostic(const Diagnostic& diagnostic, Severity severity);
