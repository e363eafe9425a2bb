// Runs work on a thread with a 256 MiB stack: the parser recurses a few
// thousand levels deep, far past a default 8 MiB main stack.
#pragma once

#include <cstddef>
#include <functional>

inline constexpr size_t big_stack_bytes = size_t{256} << 20;

// Runs `body` on a new thread with a stack of `big_stack_bytes` (committed only
// as it is touched) and waits for it. Returns 0, or the error number when the
// thread could not be created or joined.
int run_with_big_stack(const std::function<void()>& body);
