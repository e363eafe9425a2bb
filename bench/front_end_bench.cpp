// Throughput of the front end alone: reads every file first, then times lexing and
// lex + parse + walk with the edit collector, in memory, on one thread.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/big_stack.h"
#include "migration/edits.h"
#include "migration/pruning.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"

namespace {

const char usage[] =
    "usage: front_end_bench [--repeat N] [--front-end-only] < PATHS   (one path per line)\n"
    "Prints one line per stage: median and best wall-clock seconds per pass, median thread\n"
    "CPU seconds, and MB/s and lines/s at each median (MB = 10^6 bytes).\n";

struct Corpus {
  std::vector<std::string> texts;
  size_t bytes = 0;
  size_t lines = 0;
};

struct PassTotals {
  size_t failures = 0;  // files the stage rejects
  size_t units = 0;     // tokens lexed, or removal ranges found
};

size_t count_lines(std::string_view text) {
  size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

bool read_corpus(std::istream& paths, Corpus& corpus) {
  std::string path;
  while (std::getline(paths, path)) {
    if (path.empty()) continue;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      std::cerr << "front_end_bench: cannot read " << path << "\n";
      return false;
    }
    corpus.bytes += text.size();
    corpus.lines += count_lines(text);
    corpus.texts.push_back(std::move(text));
  }
  return true;
}

PassTotals lex_pass(const Corpus& corpus) {
  PassTotals totals;
  syntax::TokenList tokens;
  for (const std::string& text : corpus.texts) {
    tokens.clear();
    if (syntax::lex(text, syntax::Edition::e2021, tokens)) ++totals.failures;
    totals.units += tokens.tokens.size();
  }
  return totals;
}

// The whole front end on every file: lex, parse into a tree, walk.
PassTotals front_end_pass(const Corpus& corpus) {
  PassTotals totals;
  for (const std::string& text : corpus.texts) {
    syntax::Tree tree;
    if (syntax::parse_any_edition(text, tree)) {
      ++totals.failures;
      continue;
    }
    Edits edits(text);
    edits.walk_file(tree);
    totals.units += edits.ranges.size();
  }
  return totals;
}

// What the tool computes for each file before it writes: a tree and a walk only for files
// that name a record type of the removal table (the others are only checked), then the
// edit and the check of the edited text.
PassTotals per_file_pass(const Corpus& corpus) {
  PassTotals totals;
  for (const std::string& text : corpus.texts) {
    const FileOutcome outcome = prune_source(text);
    const Pruned* edit = std::get_if<Pruned>(&outcome);
    if (const auto* failure = std::get_if<Unparsable>(&outcome)) {
      if (!failure->edit) ++totals.failures;
      edit = failure->edit ? &*failure->edit : nullptr;
    }
    if (edit != nullptr) totals.units += edit->removed.size();
  }
  return totals;
}

// CPU time of this thread: on a shared machine it is what one core would need, while the
// wall clock also counts the time other processes held the core.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class Pass>
void time_stage(const char* name, Pass pass, const Corpus& corpus, int repeat) {
  std::vector<double> wall_seconds;
  std::vector<double> cpu_seconds;
  PassTotals totals;
  for (int i = 0; i < repeat; ++i) {
    const double cpu_start = thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    totals = pass(corpus);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    cpu_seconds.push_back(thread_cpu_seconds() - cpu_start);
    wall_seconds.push_back(elapsed.count());
  }
  const double wall = median_of(wall_seconds);
  const double cpu = median_of(cpu_seconds);
  const double best = *std::min_element(wall_seconds.begin(), wall_seconds.end());
  const auto bytes = static_cast<double>(corpus.bytes);
  const auto lines = static_cast<double>(corpus.lines);
  std::printf(
      "stage=%s median_s=%.4f best_s=%.4f cpu_s=%.4f mb_per_s=%.1f lines_per_s=%.0f "
      "cpu_mb_per_s=%.1f cpu_lines_per_s=%.0f failures=%zu units=%zu\n",
      name, wall, best, cpu, bytes / wall / 1e6, lines / wall, bytes / cpu / 1e6, lines / cpu,
      totals.failures, totals.units);
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  bool lex_stage = true;  // off when profiling the front end alone
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--front-end-only") {
      lex_stage = false;
    } else {
      std::cerr << usage;
      return 2;
    }
  }
  Corpus corpus;
  if (!read_corpus(std::cin, corpus)) return 1;
  std::printf("files=%zu bytes=%zu lines=%zu repeat=%d\n", corpus.texts.size(), corpus.bytes,
              corpus.lines, repeat);
  // The parser recurses deeply, as in the tool itself.
  const int error = run_with_big_stack([&] {
    if (lex_stage) time_stage("lex", lex_pass, corpus, repeat);
    time_stage("front_end", front_end_pass, corpus, repeat);
    if (lex_stage) time_stage("per_file", per_file_pass, corpus, repeat);
  });
  if (error != 0) {
    std::cerr << "front_end_bench: cannot start the worker thread\n";
    return 1;
  }
  return 0;
}
