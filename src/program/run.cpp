// The run's orchestration. Everything that depends on the tree's layout is
// decided before any file is read; workers only read and prune (or list the
// leftovers); this thread alone consumes their outcomes in listing order: the
// warnings, the verdicts that stop the run, then the mode's sink (file_sink.h)
// writes, shows the diff or the leftovers, and prints the summary line. A stop
// at a file is decided here, so no file after it is written, however far ahead
// the workers ran.
#include "program/run.h"

#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "program/diagnostics.h"
#include "program/empty_listing.h"
#include "program/fact_warnings.h"
#include "program/file_failures.h"
#include "program/file_sink.h"
#include "program/git_listing.h"
#include "program/link_guard.h"
#include "program/process_file.h"
#include "program/reporter.h"
#include "program/uncommitted_changes.h"
#include "program/work_queue.h"

namespace {

class FileRun {
 public:
  // With one job this thread does all; with more, that many workers read and prune.
  FileRun(CheckedPaths& listing, LinkGuard& guard, FileSink& sink, unsigned jobs,
          const RunOptions& options)
      : options_(options),
        work_{.in_macros = options.in_macros, .tidy = options.tidy, .leftovers = options.leftovers},
        listing_(listing),
        guard_(guard),
        sink_(sink),
        slots_(WorkQueue::slot_count(workers(jobs), listing.paths.size(), WorkQueueLimits{})),
        queue_(std::move(listing.sizes), workers(jobs), WorkQueueLimits{},
               [this](size_t item) { return compute(item); }),
        facts_({.in_macros = options.in_macros, .leftovers = options.leftovers}) {}

  void run() {
    for (size_t i = 0; i < listing_.paths.size(); ++i) {
      const size_t item = queue_.take();
      // Moved out before the next take() lets a worker reuse the slot.
      std::unique_ptr<ProcessedFile> file = std::move(slot(item));
      if (!file) file = std::make_unique<ProcessedFile>();  // not to be read
      finish(item, *file);
    }
  }

  const RunTally& tally() const { return tally_; }

  // The warnings about the run as a whole, then the note on them and on what is left.
  void report_facts() const {
    const std::vector<FactWarning> warnings = facts_.warnings();
    const FactLocations none;
    auto located = [&](size_t file) -> const FactLocations& {
      auto at = located_.find(file);
      return at != located_.end() ? at->second : none;
    };
    for (const FactWarning& warning : warnings)
      reporter().report(fact_diagnostic(warning, located), Severity::warning);
    // --leftovers lists the places themselves.
    const std::string note = summary_note(
        warnings.size(), options_.leftovers ? LeftoverCounts{} : facts_.left(), options_.in_macros);
    if (!note.empty()) reporter().report(Diagnostic{note, std::nullopt, ""}, Severity::note);
  }

 private:
  static unsigned workers(unsigned jobs) { return jobs > 1 ? jobs : 0; }
  std::unique_ptr<ProcessedFile>& slot(size_t item) { return slots_[item % slots_.size()]; }

  // On a worker: the slot is this item's alone until it is taken.
  size_t compute(size_t item) {
    const LinkVerdict verdict = listing_.verdicts[item];
    if (!may_read(verdict)) return 0;
    auto& file = slot(item);
    file = std::make_unique<ProcessedFile>();
    file->process(listing_.paths.c_str(item), verdict == LinkVerdict::inside, work_);
    return file->held_bytes();
  }

  // What every mode shares: the link verdicts, the stop at a failure (or with --keep-going,
  // the report of it); the rest is the sink's.
  void finish(size_t item, ProcessedFile& file) {
    const std::string path(listing_.paths[item]);
    LinkVerdict verdict = listing_.verdicts[item];
    std::string target = verdict == LinkVerdict::outside ? listing_.targets.at(item) : "";
    if (file.read.final_link) {
      // It became a link after it was checked: where it leads is judged before it is read.
      verdict = guard_.check(path.c_str()).verdict;
      target = guard_.target();
      if (verdict == LinkVerdict::inside) file.process(path, true, work_);
    }
    if (verdict == LinkVerdict::outside) {
      warn(path + ": skipped: it leads to " + target + ", outside the working tree " +
           guard_.toplevel());
    }
    if (!may_read(verdict)) return;
    if (file.read.regular && written_.contains(file.read.identity)) {
      // Read before a write under another name (a link) changed it.
      file.process(path, verdict == LinkVerdict::inside, work_);
    }
    if (!file.read.readable) return;
    if (const auto* failure = std::get_if<UnappliedRemovals>(&file.outcome)) {
      sink_.stopping();
      die_unapplied(path, *failure);
    }
    if (const auto* failure = std::get_if<Unparsable>(&file.outcome)) {
      if (!options_.keep_going) {
        sink_.stopping();
        die_unparsable(path, file.read.text, *failure);
      }
      report_left_alone(path, file.read.text, *failure);
      ++tally_.left_alone;
      return;
    }
    // A file listed under a second name (a link) tells the same things once.
    if (!file.facts.empty() &&
        (!file.read.regular || facts_listed_.insert(file.read.identity).second)) {
      if (!file.located.by_offset.empty()) located_[item] = std::move(file.located);
      facts_.add(item, std::move(file.facts));
    }
    if (sink_.take(path, file)) written_.insert(file.read.identity);
  }

  const RunOptions& options_;
  const FileWork work_;
  CheckedPaths& listing_;
  LinkGuard& guard_;
  FileSink& sink_;
  // Thousands of slots, most of them empty at any time: a pointer each, not a ProcessedFile.
  std::vector<std::unique_ptr<ProcessedFile>> slots_;
  // After the slots, so its workers stop before the slots go.
  WorkQueue queue_;
  std::set<std::pair<dev_t, ino_t>> written_;
  RunFacts facts_;
  std::set<std::pair<dev_t, ino_t>> facts_listed_;
  std::map<size_t, FactLocations> located_;  // by listing index, for the files that cite any
  RunTally tally_;
};

}  // namespace

int run_prune_fields(const RunOptions& options) {
  const unsigned jobs = options.jobs != 0 ? options.jobs : available_cpus();
  SharedToplevel toplevel(find_toplevel);
  // Asked now, beside the listing, so that git has answered by the time of the first write.
  std::optional<UncommittedChanges> changes;
  if (!options.leftovers) changes.emplace();
  CheckedPaths listing = check_all(list_rust_sources(), toplevel, jobs);
  if (listing.paths.size() == 0) warn_nothing_listed(toplevel.get());
  const std::unique_ptr<FileSink> sink =
      choose_sink(options, toplevel, changes ? &*changes : nullptr);
  // For a file that became a link after it was checked.
  LinkGuard guard([&toplevel] { return toplevel.get(); });
  FileRun files(listing, guard, *sink, jobs, options);
  files.run();
  // What the files tell together, gathered per file and merged in listing order.
  files.report_facts();
  const bool to_act_on = sink->finish(files.tally());
  return files.tally().left_alone > 0 || to_act_on ? 1 : 0;
}
