// Large arrays (a big file's text, tokens and nodes) in transparent huge pages, medium ones
// from the pool of array blocks that all threads share (array_pool.h), small ones from the
// heap as usual. A big file's arrays are mostly written once, and the
// first touch of a page is what they cost: 13 us a page on a virtual machine with
// shadow page tables, where a huge page's first touch costs less than half of its 512
// pages'. Mapped afresh for each big file, they are not reused as heap memory would be;
// on the Debian crate sources (26,000 files) a run still takes 7% less CPU time. A huge
// page partly written holds all its 2 MiB, so only the part sure to be written gets them.
// Where the kernel gives no huge pages they are ordinary anonymous memory.
#pragma once

#include <cstddef>

namespace base {

// An array that fills this much at least is mapped on its own, aligned to a huge page.
inline constexpr size_t huge_page_array_bytes = size_t{2} << 20;

// Memory for an array of `bytes`, of which the first `filled` will be written: a mapping of its
// own when they fill a huge page at least, else from the pool or the heap. Throws
// std::bad_alloc.
void* allocate_array(size_t bytes, size_t filled);
// Takes the `bytes` and `filled` that allocate_array was given.
void free_array(void* start, size_t bytes, size_t filled) noexcept;

// Huge pages only where the first `filled` bytes lie: a huge page that is partly written holds
// all its 2 MiB. Throws std::bad_alloc when the memory cannot be mapped.
void* map_huge_pages(size_t bytes, size_t filled);
void unmap_huge_pages(void* start, size_t bytes) noexcept;

template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  // All of a container's storage may be written.
  T* allocate(size_t n) { return static_cast<T*>(allocate_array(n * sizeof(T), n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { free_array(p, n * sizeof(T), n * sizeof(T)); }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace base
