// The pool of array blocks: a block given back is the next one taken of its size, from any
// thread, and what the pool keeps stays within its bound.
#include "base/array_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "base/address_sanitizer.h"
#include "base/huge_page_allocator.h"

namespace {

TEST(ArrayPool, ABlockGivenBackIsTakenAgainWhateverTheThread) {
  base::release_pooled_arrays();                          // what other tests left
  const size_t bytes = base::pooled_array_min_bytes * 3;  // in the 256 KiB class
  void* first = base::take_pooled_array(bytes);
  std::memset(first, 1, bytes);
  const size_t kept_before = base::pooled_array_bytes();
  std::thread([&] { base::give_back_pooled_array(first, bytes); }).join();
  EXPECT_GT(base::pooled_array_bytes(), kept_before);
  void* again = nullptr;
  std::thread([&] { again = base::take_pooled_array(bytes - 100); }).join();
  EXPECT_EQ(again, first);
  EXPECT_EQ(base::pooled_array_bytes(), kept_before);
  base::give_back_pooled_array(again, bytes - 100);
}

TEST(ArrayPool, KeepsNoMoreThanItsBound) {
  base::release_pooled_arrays();
  std::vector<void*> blocks;
  const size_t bytes = base::pooled_array_max_bytes;
  for (size_t taken = 0; taken <= 2 * base::array_pool_bytes; taken += bytes) {
    blocks.push_back(base::take_pooled_array(bytes));
  }
  for (void* block : blocks) base::give_back_pooled_array(block, bytes);
  EXPECT_LE(base::pooled_array_bytes(), base::array_pool_bytes);
  EXPECT_GE(base::pooled_array_bytes(), base::array_pool_bytes - bytes);
}

TEST(ArrayPool, ArraysBetweenTheHeapAndHugePagesComeFromIt) {
  // Under AddressSanitizer allocate_array leaves the pool out, so that the heap's checks apply.
  if (base::address_sanitizer) GTEST_SKIP() << "AddressSanitizer build: arrays come from the heap";
  base::release_pooled_arrays();
  // allocate_array sends an array of pooled size that fills less than a huge page here.
  const size_t bytes = base::pooled_array_min_bytes * 2;
  void* array = base::allocate_array(bytes, bytes);
  const size_t kept = base::pooled_array_bytes();
  base::free_array(array, bytes, bytes);
  EXPECT_EQ(base::pooled_array_bytes(), kept + bytes);
  EXPECT_EQ(kept, 0u);
  void* again = base::allocate_array(bytes, bytes / 2);
  EXPECT_EQ(again, array);
  base::free_array(again, bytes, bytes / 2);
}

}  // namespace
