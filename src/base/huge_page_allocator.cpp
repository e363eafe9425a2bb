// The mapping is over-allocated by one huge page and trimmed at both ends, so
// that it starts on a huge page boundary; only pages written take memory.
#include "base/huge_page_allocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "base/address_sanitizer.h"
#include "base/array_pool.h"

namespace base {

namespace {

constexpr size_t huge_page = size_t{2} << 20;

size_t round_up(size_t bytes, size_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

}  // namespace

void* map_huge_pages(size_t bytes, size_t filled) {
  const size_t length = round_up(bytes, huge_page);
  void* mapped = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = round_up(begin, huge_page);
  if (aligned > begin) ::munmap(mapped, aligned - begin);
  const uintptr_t tail = aligned + length;
  const uintptr_t mapped_end = begin + length + huge_page;
  if (mapped_end > tail) ::munmap(reinterpret_cast<void*>(tail), mapped_end - tail);
  auto* start = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only advice: where the kernel gives no huge pages these are ordinary pages.
  if (const size_t whole = std::min(filled, bytes) / huge_page * huge_page; whole > 0) {
    ::madvise(start, whole, MADV_HUGEPAGE);
  }
#endif
  return start;
}

void unmap_huge_pages(void* start, size_t bytes) noexcept {
  ::munmap(start, round_up(bytes, huge_page));
}

namespace {

// Not under AddressSanitizer, which checks heap blocks and not the pool's.
bool pooled(size_t bytes, size_t filled) {
  return !address_sanitizer && filled < huge_page_array_bytes && bytes >= pooled_array_min_bytes &&
         bytes <= pooled_array_max_bytes;
}

}  // namespace

void* allocate_array(size_t bytes, size_t filled) {
  if (filled >= huge_page_array_bytes) return map_huge_pages(bytes, filled);
  if (pooled(bytes, filled)) return take_pooled_array(bytes);
  return ::operator new(bytes);
}

void free_array(void* start, size_t bytes, size_t filled) noexcept {
  if (filled >= huge_page_array_bytes) {
    unmap_huge_pages(start, bytes);
  } else if (pooled(bytes, filled)) {
    give_back_pooled_array(start, bytes);
  } else {
    ::operator delete(start);
  }
}

}  // namespace base
