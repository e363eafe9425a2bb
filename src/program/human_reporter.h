// Messages laid out for a person, as the compiler lays out its own (render in diagnostics.h):
// coloured on a terminal that wants colour, the leftovers never.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/reporter.h"

class HumanReporter : public Reporter {
 public:
  void report(const Diagnostic& diagnostic, Severity severity) override;
  void leftovers(const std::vector<Diagnostic>& places) override;
  std::string fatal(const Diagnostic& diagnostic, int64_t rewritten) const override;
};
