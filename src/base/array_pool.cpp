// One free list per power of two, linked through the blocks' first words, under one lock:
// only arrays of 64 KiB and more come here, a few a file, so the lock is seldom contended.
#include "base/array_pool.h"

#include <sys/mman.h>

#include <array>
#include <bit>
#include <mutex>
#include <new>

namespace base {

namespace {

constexpr size_t min_shift = std::countr_zero(pooled_array_min_bytes);
constexpr size_t class_count = std::countr_zero(pooled_array_max_bytes) - min_shift + 1;

size_t class_of(size_t bytes) {
  const size_t rounded =
      std::bit_ceil(bytes < pooled_array_min_bytes ? pooled_array_min_bytes : bytes);
  return static_cast<size_t>(std::countr_zero(rounded)) - min_shift;
}

size_t class_bytes(size_t size_class) {
  return pooled_array_min_bytes << size_class;
}

struct FreeBlock {
  FreeBlock* next;
};

struct Pool {
  std::mutex mutex;
  std::array<FreeBlock*, class_count> free{};
  size_t kept = 0;
};

// Never destroyed: threads may free arrays while the process exits.
Pool& pool() {
  static Pool* const the_pool = new Pool;
  return *the_pool;
}

}  // namespace

void* take_pooled_array(size_t bytes) {
  const size_t size_class = class_of(bytes);
  Pool& p = pool();
  {
    std::lock_guard lock(p.mutex);
    if (FreeBlock* block = p.free[size_class]) {
      p.free[size_class] = block->next;
      p.kept -= class_bytes(size_class);
      return block;
    }
  }
  // A mapping of its own: given back, it leaves nothing behind in the heap.
  void* mapped = ::mmap(nullptr, class_bytes(size_class), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  return mapped;
}

void give_back_pooled_array(void* start, size_t bytes) noexcept {
  const size_t size_class = class_of(bytes);
  Pool& p = pool();
  {
    std::lock_guard lock(p.mutex);
    if (p.kept + class_bytes(size_class) <= array_pool_bytes) {
      auto* block = static_cast<FreeBlock*>(start);
      block->next = p.free[size_class];
      p.free[size_class] = block;
      p.kept += class_bytes(size_class);
      return;
    }
  }
  ::munmap(start, class_bytes(size_class));
}

size_t pooled_array_bytes() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return p.kept;
}

void release_pooled_arrays() noexcept {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  for (size_t size_class = 0; size_class < class_count; ++size_class) {
    while (FreeBlock* block = p.free[size_class]) {
      p.free[size_class] = block->next;
      ::munmap(block, class_bytes(size_class));
    }
  }
  p.kept = 0;
}

}  // namespace base
