// Large arrays (a big file's text, tokens and nodes) in transparent huge pages, small
// ones from the heap as usual. Where the first touch of a page is expensive, as
// under a hypervisor's shadow page tables (15 to 20 us a page), writing the
// tokens and nodes of a 2.5 MB file page by page cost more than parsing it; a
// huge page is one fault for 512 pages. Where the kernel gives no huge pages
// the arrays are plain anonymous memory, as the heap would give at this size.
#pragma once

#include <cstddef>
#include <memory>

namespace syntax {

// From this size an array is mapped on its own, aligned to a huge page.
inline constexpr size_t huge_page_array_bytes = size_t{2} << 20;

// Throws std::bad_alloc when the memory cannot be mapped.
void* map_huge_pages(size_t bytes);
void unmap_huge_pages(void* start, size_t bytes) noexcept;

template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n * sizeof(T) < huge_page_array_bytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(map_huge_pages(n * sizeof(T)));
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
