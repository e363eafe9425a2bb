// Blocks for medium arrays (a file's text, tokens and nodes), shared by all threads and kept
// when freed. Each file's arrays are new, and a fresh page costs its first touch (13-19 us on
// a virtual machine); the heap keeps freed memory per thread, so every worker touched its own
// pages, and gave some back to touch them again. Here a block's pages are touched once, by
// whichever thread used it first, and any thread takes it next. What the pool keeps is
// bounded whatever the number of threads; past that, blocks go back to the system.
#pragma once

#include <cstddef>

namespace base {

// Arrays of these sizes come from the pool, in blocks of a power of two.
inline constexpr size_t pooled_array_min_bytes = size_t{64} << 10;
inline constexpr size_t pooled_array_max_bytes = size_t{8} << 20;
// The pool keeps free blocks of this many bytes at most.
inline constexpr size_t array_pool_bytes = size_t{64} << 20;

// A block of at least `bytes` (within the sizes above). Throws std::bad_alloc.
void* take_pooled_array(size_t bytes);
// Takes back a block from take_pooled_array, with the `bytes` it was asked for.
void give_back_pooled_array(void* start, size_t bytes) noexcept;
// Bytes of the free blocks the pool keeps now.
size_t pooled_array_bytes();
// Gives every free block back to the system.
void release_pooled_arrays() noexcept;

}  // namespace base
