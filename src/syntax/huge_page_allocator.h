// Large arrays (a big file's text, tokens and nodes) in transparent huge pages, small
// ones from the heap as usual. A big file's arrays are mostly written once, and the
// first touch of a page is what they cost: 13 us a page on a virtual machine with
// shadow page tables, where a huge page's first touch costs less than half of its 512
// pages'. Mapped afresh for each big file, they are not reused as heap memory would be;
// on the Debian crate sources (26,000 files) a run still takes 7% less CPU time. A huge
// page partly written holds all its 2 MiB, so only the part sure to be written gets them.
// Where the kernel gives no huge pages they are ordinary anonymous memory.
#pragma once

#include <cstddef>
#include <memory>

namespace syntax {

// From this size an array is mapped on its own, aligned to a huge page.
inline constexpr size_t huge_page_array_bytes = size_t{2} << 20;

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

  T* allocate(size_t n) {
    if (n * sizeof(T) < huge_page_array_bytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(map_huge_pages(n * sizeof(T), n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < huge_page_array_bytes) {
      std::allocator<T>().deallocate(p, n);
    } else {
      unmap_huge_pages(p, n * sizeof(T));
    }
  }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace syntax
