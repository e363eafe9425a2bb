// Installed once, before the run starts its threads, and only read after that.
#include "program/reporter.h"

#include "program/human_reporter.h"

namespace {

Reporter* installed = nullptr;

}  // namespace

Reporter& reporter() {
  static HumanReporter human;
  return installed != nullptr ? *installed : human;
}

void install_reporter(Reporter& chosen) {
  installed = &chosen;
}
