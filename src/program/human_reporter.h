// Messages laid out for a person, as the compiler lays out its own (render in diagnostics.h):
// coloured on a terminal that wants colour, the leftovers never.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "program/reporter.h"

class HumanReporter : public Reporter {
 public:
  void report(const Diagnostic& diagnostic, Severity severity) override;
  void leftovers(const std::vector<Diagnostic>& places) override;
  void usage_error(const Diagnostic& diagnostic, std::string_view usage) override;
  std::string fatal(const Diagnostic& diagnostic, int64_t rewritten) const override;
};

// The note a stop adds after the diagnostic's own when `rewritten` files were rewritten
// before it, or "" when none were.
std::string rewritten_note(int64_t rewritten);

// What HumanReporter::fatal returns, in colour or not.
std::string fatal_text(const Diagnostic& diagnostic, int64_t rewritten, bool colour);
