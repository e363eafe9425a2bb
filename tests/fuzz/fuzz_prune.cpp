// libFuzzer target: the edit pipeline (parse, collect, delete, re-parse) on
// arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  fuzz::on_big_stack([source] { fuzz::check_pipeline(source); });
  return 0;
}
