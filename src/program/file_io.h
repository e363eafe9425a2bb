// Reading a source file whole and rewriting it in place, following symbolic links.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/huge_page_allocator.h"

// What a file is, from the descriptor that reads it.
struct RegularFile {
  dev_t device;
  ino_t inode;
  size_t size;
};

// A file's text. A big file's is mapped in huge pages, as its tokens and nodes are.
using FileText = std::basic_string<char, std::char_traits<char>, base::HugePageAllocator<char>>;

// Reads the whole of `path` into `text` with one read of its size. False when
// it cannot be read as a regular file for any reason (missing, a directory, a
// FIFO or device, not permitted, an I/O error); FIFOs are detected without
// blocking. `opened`, when given, learns what the file is before it is read.
// With `final_link` given, a symbolic link as the last component of `path` is
// not followed: reading fails, and `*final_link` says whether that was why.
bool read_regular_file(const std::string& path, FileText& text,
                       const std::function<void(const RegularFile&)>& opened = {},
                       bool* final_link = nullptr);

struct RewriteFailure {
  std::string_view step;  // "open for writing", "write", "truncate"
  int error = 0;
  bool touched = false;   // some bytes may have changed before the failure
  int restore_error = 0;  // when touched: 0 if the original bytes were put back
};

// Replaces the content of the existing file `path` with `edited`, keeping its
// identity and permissions: written from offset 0, then cut to the new length.
// `edited` is never longer than `original`, the content it replaces, so when a
// write fails part-way the original fits back where it was.
std::optional<RewriteFailure> rewrite_in_place(const std::string& path, std::string_view edited,
                                               std::string_view original);

// The same on a descriptor already open for writing; does not close it.
std::optional<RewriteFailure> rewrite_descriptor(int fd, std::string_view edited,
                                                 std::string_view original);
