// A position in an array of one kind of element, as a type of its own.
#pragma once

#include <compare>
#include <cstdint>

namespace base {

// The index of a `T` in its array: 32 bits and no more costly than a uint32_t, but an
// Index<Token> is not an Index<Node>, and neither is a count or a byte offset, so passing one
// where another is meant does not compile. `T` only names the array and may be incomplete.
// Moving by a count and the count between two indices are the only arithmetic.
template <class T>
struct Index {
  // Left uninitialized by default, as a uint32_t is: arrays of nodes are filled after growing.
  uint32_t index;

  Index() = default;
  constexpr explicit Index(uint32_t i) : index(i) {}

  constexpr auto operator<=>(const Index&) const = default;

  constexpr Index& operator++() {
    ++index;
    return *this;
  }
  constexpr Index operator++(int) { return Index(index++); }
  constexpr Index& operator--() {
    --index;
    return *this;
  }
  constexpr Index operator--(int) { return Index(index--); }
  constexpr Index& operator+=(uint32_t n) {
    index += n;
    return *this;
  }
  constexpr Index& operator-=(uint32_t n) {
    index -= n;
    return *this;
  }
  friend constexpr Index operator+(Index i, uint32_t n) { return Index(i.index + n); }
  friend constexpr Index operator-(Index i, uint32_t n) { return Index(i.index - n); }
  // How many elements lie from `b` up to `a`.
  friend constexpr uint32_t operator-(Index a, Index b) { return a.index - b.index; }
};

}  // namespace base
