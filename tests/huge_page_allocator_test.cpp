// Large arrays get their own huge-page-aligned mapping; small ones come from the heap. Either
// way a vector behaves as a vector, also when it grows from one kind into the other.
#include "syntax/huge_page_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(HugePageAllocator, VectorGrowsFromTheHeapIntoItsOwnMapping) {
  std::vector<uint64_t, syntax::HugePageAllocator<uint64_t>> values;
  constexpr size_t count = syntax::huge_page_array_bytes / sizeof(uint64_t) * 3;
  for (uint64_t i = 0; i < count; ++i) values.push_back(i * 7);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % (size_t{2} << 20), 0u);
  for (uint64_t i = 0; i < count; i += 4099) ASSERT_EQ(values[i], i * 7);
  EXPECT_EQ(values.back(), (count - 1) * 7);
  values.resize(3);
  values.shrink_to_fit();  // back to the heap, with what it held
  EXPECT_EQ(values, (std::vector<uint64_t, syntax::HugePageAllocator<uint64_t>>{0, 7, 14}));
}

}  // namespace
