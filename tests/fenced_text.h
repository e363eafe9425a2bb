// A text in pages of its own, some of which can be made unreadable: code that reads them
// crashes, so a test can show that it leaves the far parts of a long text alone.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

class FencedText {
 public:
  explicit FencedText(std::string_view text)
      : page_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))),
        mapped_((text.size() + page_) / page_ * page_) {
    void* at = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::runtime_error("mmap failed");
    data_ = static_cast<char*>(at);
    std::memcpy(data_, text.data(), text.size());
    size_ = text.size();
  }
  FencedText(const FencedText&) = delete;
  FencedText& operator=(const FencedText&) = delete;
  ~FencedText() { ::munmap(data_, mapped_); }

  std::string_view text() const { return {data_, size_}; }

  // Makes the whole pages within bytes [begin, end) of the text unreadable.
  void fence(size_t begin, size_t end) {
    const size_t first = (begin + page_ - 1) / page_ * page_;
    const size_t last = end / page_ * page_;
    if (first < last && ::mprotect(data_ + first, last - first, PROT_NONE) != 0)
      throw std::runtime_error("mprotect failed");
  }

 private:
  size_t page_;
  size_t mapped_;
  char* data_ = nullptr;
  size_t size_ = 0;
};
