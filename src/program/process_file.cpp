// Text that is not UTF-8 is skipped, not reported. The lexer refuses it anyway,
// so it is looked for only in text that failed to parse, not in every file.
#include "program/process_file.h"

#include "base/utf8.h"
#include "migration/pruning.h"

FileOutcome FileWork::apply(std::string_view text, FileFacts* facts) const {
  return leftovers ? list_leftovers(text, facts) : prune_source(text, in_macros, tidy, facts);
}

FileRead read_listed_file(const std::string& path, bool follow_links) {
  FileRead file;
  auto opened = [&](const RegularFile& regular) {
    file.regular = true;
    // Tells when a write under another name (a link) changed the file.
    file.identity = {regular.device, regular.inode};
  };
  file.readable =
      read_regular_file(path, file.text, opened, follow_links ? nullptr : &file.final_link);
  return file;
}

void ProcessedFile::process(const std::string& path, bool follow_links, const FileWork& work) {
  outcome = Unchanged{};
  facts = {};
  located = {};
  read = read_listed_file(path, follow_links);
  if (read.readable) outcome = work.apply(read.text, &facts);
  if (const Pruned* edit = std::get_if<Pruned>(&outcome); edit && work.rewrites) {
    // The warnings are read after the file is rewritten: their places are where it then has them.
    located = locate_facts(path, edit->edited, facts, &edit->removed);
  } else if (read.readable && !std::holds_alternative<Unparsable>(outcome)) {
    located = locate_facts(path, read.text, facts);
  }
  const Unparsable* failure = std::get_if<Unparsable>(&outcome);
  if (failure != nullptr && !failure->edit && !is_valid_utf8(read.text)) {
    read.readable = false;
    outcome = Unchanged{};
  }
  if (std::holds_alternative<Unchanged>(outcome)) FileText().swap(read.text);
}

size_t ProcessedFile::held_bytes() const {
  size_t bytes = read.text.capacity();
  if (const Pruned* edit = std::get_if<Pruned>(&outcome)) bytes += edit->edited.capacity();
  if (const Unparsable* failure = std::get_if<Unparsable>(&outcome); failure && failure->edit) {
    bytes += failure->edit->edited.capacity();
  }
  // The places on one line share its text, and come one after another.
  const std::string* counted = nullptr;
  for (const auto& [offset, at] : located.by_offset) {
    if (at.line_storage.get() == counted) continue;
    counted = at.line_storage.get();
    bytes += at.line_text.size();
  }
  if (const Leftovers* left = std::get_if<Leftovers>(&outcome)) {
    bytes += left->places.capacity() * sizeof(Leftover);
  }
  return bytes;
}
