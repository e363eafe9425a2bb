// Large arrays get their own huge-page-aligned mapping; small ones come from the heap. Either
// way a vector behaves as a vector, also when it grows from one kind into the other.
#include "base/huge_page_allocator.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(HugePageAllocator, VectorGrowsFromTheHeapIntoItsOwnMapping) {
  std::vector<uint64_t, base::HugePageAllocator<uint64_t>> values;
  constexpr size_t count = base::huge_page_array_bytes / sizeof(uint64_t) * 3;
  for (uint64_t i = 0; i < count; ++i) values.push_back(i * 7);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % (size_t{2} << 20), 0u);
  for (uint64_t i = 0; i < count; i += 4099) ASSERT_EQ(values[i], i * 7);
  EXPECT_EQ(values.back(), (count - 1) * 7);
  values.resize(3);
  values.shrink_to_fit();  // back to the heap, with what it held
  EXPECT_EQ(values, (std::vector<uint64_t, base::HugePageAllocator<uint64_t>>{0, 7, 14}));
}

// The VmFlags line of the mapping that holds `address`, from /proc/self/smaps.
std::string vm_flags_at(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto target = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &begin, &end) == 2 &&
        line.find(':') > line.find(' ')) {
      inside = begin <= target && target < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return "";
}

TEST(HugePageAllocator, OnlyThePagesSureToBeWrittenAreHuge) {
  constexpr size_t huge_page = size_t{2} << 20;
  // Two huge pages and a half are to be written: the third, partly written, stays ordinary.
  auto* start =
      static_cast<char*>(base::map_huge_pages(5 * huge_page, 2 * huge_page + huge_page / 2));
  const std::string first = vm_flags_at(start);
  if (first.empty() || !std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
    base::unmap_huge_pages(start, 5 * huge_page);
    GTEST_SKIP() << "no huge pages here, or no /proc/self/smaps";
  }
  EXPECT_NE(first.find(" hg"), std::string::npos) << first;
  EXPECT_NE(vm_flags_at(start + huge_page).find(" hg"), std::string::npos);
  EXPECT_EQ(vm_flags_at(start + 2 * huge_page).find(" hg"), std::string::npos);
  EXPECT_EQ(vm_flags_at(start + 4 * huge_page).find(" hg"), std::string::npos);
  base::unmap_huge_pages(start, 5 * huge_page);
}

}  // namespace
