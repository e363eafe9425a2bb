// Text that is not UTF-8 is skipped, not reported. The lexer refuses it anyway,
// so it is looked for only in text that failed to parse, not in every file.
#include "program/read_and_prune.h"

#include "base/utf8.h"
#include "program/file_io.h"

FileRead read_and_prune(const std::string& path, bool follow_links, const FileWork& work) {
  FileRead file;
  auto opened = [&](const RegularFile& regular) {
    file.regular = true;
    // Tells when a write under another name (a link) changed the file.
    file.identity = {regular.device, regular.inode};
  };
  file.readable =
      read_regular_file(path, file.text, opened, follow_links ? nullptr : &file.final_link);
  if (file.readable) {
    file.result = work.leftovers ? list_leftovers(path, file.text, file.leftovers)
                                 : prune_source(file.text, work.in_macros, work.tidy);
  }
  if (file.readable && file.result.outcome == PruneResult::Outcome::parse_failed &&
      !is_valid_utf8(file.text)) {
    file.readable = false;
    file.result = {};
  }
  if (!file.readable || file.result.outcome == PruneResult::Outcome::unchanged) {
    FileText().swap(file.text);
  }
  return file;
}
