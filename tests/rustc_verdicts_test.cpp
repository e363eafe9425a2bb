// The files on which the front end once disagreed with rustc's parser, checked against the
// verdicts rustc gave them (recorded beside the folder), so that no rustc is needed here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "syntax/parser.h"

namespace {

namespace fs = std::filesystem;

// The path climbs one level out of the data folder given by the build, so the test does not depend
// on the working directory.
const fs::path regressions = fs::path(PRUNE_SYNTAX_DATA) / ".." / "fuzz" / "regressions";

// Binary mode keeps the bytes as stored, line endings included, since they are what the parser is
// to judge. A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// File name -> true when rustc accepts it in some edition.
std::map<std::string, bool> recorded_verdicts() {
  std::ifstream in(regressions / "rustc_verdicts.txt");
  std::map<std::string, bool> verdicts;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // A record is the verdict, a tab and the file name, so "accept", a tab and "x.rs" gives
    // verdicts["x.rs"] = true. The first tab ends the verdict.
    size_t tab = line.find('\t');
    // ASSERT needs a function returning void, so a malformed line is reported here and then
    // skipped by hand.
    EXPECT_NE(tab, std::string::npos) << line;
    if (tab == std::string::npos) continue;
    std::string verdict = line.substr(0, tab);
    EXPECT_TRUE(verdict == "accept" || verdict == "refuse") << line;
    // A repeated name keeps its last verdict. Any word but "accept" is stored as a refusal, after
    // the check above has reported an unknown one.
    verdicts[line.substr(tab + 1)] = verdict == "accept";
  }
  return verdicts;
}

TEST(RustcVerdicts, EveryRegressionFileGetsTheVerdictRustcGaveIt) {
  std::map<std::string, bool> verdicts = recorded_verdicts();
  // A set gives the files in name order, where the directory's own order is unspecified.
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(regressions / "rustc"))
    files.insert(entry.path().filename().string());
  // Without this an empty folder would pass with nothing compared.
  ASSERT_FALSE(files.empty());
  for (const std::string& name : files) {
    auto recorded = verdicts.find(name);
    if (recorded == verdicts.end()) {
      ADD_FAILURE() << name << " has no recorded verdict: run tools/fuzz/corpus_vs_rustc.py "
                    << "with --record (see tests/fuzz/regressions/README.md)";
      continue;
    }
    syntax::Tree tree;
    auto error = syntax::parse_any_edition(read_file(regressions / "rustc" / name), tree);
    // An error means that we refuse the file, so its absence is compared with rustc's acceptance.
    // Either direction of disagreement fails.
    EXPECT_EQ(!error.has_value(), recorded->second)
        << name << ": rustc " << (recorded->second ? "accepts" : "refuses") << " it; we "
        << (error ? "refuse it: " + error->message : std::string("accept it"));
  }
  // The loop above catches a file without a verdict; this one catches a verdict whose file was
  // renamed or removed.
  for (const auto& [name, accepted] : verdicts)
    EXPECT_TRUE(files.count(name)) << "a verdict for a missing file: " << name;
}

}  // namespace
