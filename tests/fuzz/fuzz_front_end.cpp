// libFuzzer target: lex and parse arbitrary bytes in every edition and check
// the tokens and the tree of whatever parses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  fuzz::on_big_stack([source] { fuzz::check_front_end(source); });
  return 0;
}
