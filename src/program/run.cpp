// The run's orchestration. Workers check the listed paths' links part by part,
// each part before any of its files is read, then read and prune (or list the
// leftovers); this thread alone consumes their outcomes in listing order: the
// warnings, the verdicts that stop the run, then the mode's sink (file_sink.h)
// writes, shows the diff or the leftovers, and prints the summary line. A stop
// at a file is decided here, so no file after it is written, however far ahead
// the workers ran.
#include "program/run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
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
  // The workers start at once: they check the paths' links, part by part, then read and
  // prune the files.
  FileRun(CheckedPaths& listing, SharedToplevel& toplevel, LinkGuard& guard, unsigned jobs,
          const RunOptions& options)
      : options_(options),
        work_{.in_macros = options.in_macros,
              .tidy = options.tidy,
              .leftovers = options.leftovers,
              .rewrites = !options.dry_run && !options.leftovers},
        listing_(listing),
        toplevel_(toplevel),
        guard_(guard),
        slots_(WorkQueue::slot_count(workers(jobs), listing.paths.size(), WorkQueueLimits{})),
        guards_(guards_for(workers(jobs), toplevel)),
        queue_(
            listing.paths.size(), workers(jobs), WorkQueueLimits{},
            [this](size_t begin, size_t end, unsigned worker, size_t* costs) {
              check(begin, end, worker, costs);
            },
            [this](size_t item, unsigned) { return compute(item); }),
        facts_({.in_macros = options.in_macros, .leftovers = options.leftovers}) {}

  // Waits until every path has its verdict, as nothing is shown or written before; ends the
  // run, as it ended before any file was read, when a link needed the top directory and git
  // could not give it.
  void wait_for_verdicts() {
    queue_.wait_until_prepared();
    if (no_top_directory_) toplevel_.get();
  }

  void run(FileSink& sink) {
    sink_ = &sink;
    for (size_t i = 0; i < listing_.paths.size(); ++i) {
      const size_t item = queue_.take();
      // Moved out before the next take() lets a worker reuse the slot.
      std::unique_ptr<ProcessedFile> file = std::move(slot(item));
      if (!file) file = std::make_unique<ProcessedFile>();  // not to be read
      finish(item, *file);
    }
  }

  const RunTally& tally() const { return tally_; }

  // The warnings about the run as a whole (the sink's after those the files tell together),
  // then the note on them and on what is left.
  void report_closing(const std::vector<Diagnostic>& sink_warnings) const {
    const std::vector<FactWarning> warnings = facts_.warnings();
    const FactLocations none;
    auto located = [&](size_t file) -> const FactLocations& {
      auto at = located_.find(file);
      return at != located_.end() ? at->second : none;
    };
    for (const FactWarning& warning : warnings)
      reporter().report(fact_diagnostic(warning, located), Severity::warning);
    for (const Diagnostic& warning : sink_warnings) reporter().report(warning, Severity::warning);
    // --leftovers lists the places themselves.
    const std::string note =
        summary_note(warnings.size() + sink_warnings.size(),
                     options_.leftovers ? LeftoverCounts{} : facts_.left(), options_.in_macros);
    if (!note.empty()) reporter().report(Diagnostic{note, std::nullopt, ""}, Severity::note);
  }

 private:
  static unsigned workers(unsigned jobs) { return jobs > 1 ? jobs : 0; }
  // Thrown by a worker's guard: only this thread ends the run.
  struct NoTopDirectory {};

  // A guard a worker, each with what it learnt of the directories so far.
  static std::vector<LinkGuard> guards_for(unsigned workers, SharedToplevel& toplevel) {
    std::vector<LinkGuard> guards;
    for (unsigned i = 0; i < std::max(1u, workers); ++i) {
      guards.emplace_back([&toplevel] {
        const ToplevelLookup& lookup = toplevel.look_up();
        if (!lookup.directory) throw NoTopDirectory{};
        return *lookup.directory;
      });
    }
    return guards;
  }

  // On a worker, or here with one job: the verdicts of paths [begin, end), before any of them
  // is read, and what reading each will take.
  void check(size_t begin, size_t end, unsigned worker, size_t* costs) {
    for (size_t i = begin; i < end; ++i) {
      LinkGuard::Checked one;  // unresolvable, should the top directory be missing
      try {
        one = guards_[worker].check(listing_.paths.c_str(i));
      } catch (const NoTopDirectory&) {
        no_top_directory_ = true;
      }
      listing_.verdicts[i] = one.verdict;
      listing_.sizes[i] = one.size;
      costs[i - begin] = one.size;
      if (one.verdict == LinkVerdict::outside) listing_.add_target(i, guards_[worker].target());
    }
  }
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
    std::string target = verdict == LinkVerdict::outside ? listing_.target(item) : "";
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
      sink_->stopping();
      die_unapplied(path, *failure);
    }
    if (const auto* failure = std::get_if<Unparsable>(&file.outcome)) {
      if (!options_.keep_going) {
        sink_->stopping();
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
    if (sink_->take(path, file)) written_.insert(file.read.identity);
  }

  const RunOptions& options_;
  const FileWork work_;
  CheckedPaths& listing_;
  SharedToplevel& toplevel_;
  LinkGuard& guard_;
  FileSink* sink_ = nullptr;
  std::atomic<bool> no_top_directory_ = false;
  // Thousands of slots, most of them empty at any time: a pointer each, not a ProcessedFile.
  std::vector<std::unique_ptr<ProcessedFile>> slots_;
  std::vector<LinkGuard> guards_;
  // After the slots and the guards, so its workers stop before they go.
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
  SharedToplevel toplevel(look_up_toplevel);
  // Asked now, beside the listing, so that git has answered by the time of the first write.
  std::optional<UncommittedChanges> changes;
  if (!options.leftovers) changes.emplace();
  // A dry run names the files from the top directory: git is asked for it while it lists them.
  std::jthread ahead;
  if (options.dry_run) ahead = std::jthread([&toplevel] { toplevel.look_up(); });
  CheckedPaths listing(list_rust_sources());
  if (ahead.joinable()) ahead.join();
  if (listing.paths.size() == 0) warn_nothing_listed(toplevel.get());
  // For a file that became a link after it was checked.
  LinkGuard guard([&toplevel] { return toplevel.get(); });
  FileRun files(listing, toplevel, guard, jobs, options);
  files.wait_for_verdicts();
  const std::unique_ptr<FileSink> sink =
      choose_sink(options, toplevel, changes ? &*changes : nullptr);
  files.run(*sink);
  // What the files tell together, gathered per file and merged in listing order.
  files.report_closing(sink->closing_warnings());
  const bool to_act_on = sink->finish(files.tally());
  return files.tally().left_alone > 0 || to_act_on ? 1 : 0;
}
