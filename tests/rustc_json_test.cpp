// --message-format=json against what rustc writes with --error-format=json: the same members
// in the same order, of the types rustc gives them, and, for a syntax error both find, the same
// span (bytes from the start of the file, lines from 1, columns from 1 in characters). Skipped
// where rustc is neither on PATH nor in ~/.cargo/bin.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "git_tree.h"
#include "json_reader.h"
#include "program/child_process.h"
#include "temporary_directory.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> find_rustc() {
  std::vector<fs::path> places;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream directories(path);
    for (std::string directory; std::getline(directories, directory, ':');)
      if (!directory.empty()) places.push_back(fs::path(directory) / "rustc");
  }
  if (const char* home = std::getenv("HOME")) places.push_back(fs::path(home) / ".cargo/bin/rustc");
  for (const fs::path& place : places)
    if (::access(place.c_str(), X_OK) == 0) return place.string();
  return std::nullopt;
}

// Each line of `stream` that holds a JSON object.
std::vector<Json> json_lines(const std::string& stream) {
  std::vector<Json> found;
  std::stringstream lines(stream);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("{")) continue;
    std::optional<Json> value = JsonReader::parse(line);
    EXPECT_TRUE(value) << line;
    if (value) found.push_back(std::move(*value));
  }
  return found;
}

// The members of every diagnostic, child, span and span text, by what holds them: the order of
// the names and, for each name, the types it was seen with.
struct Shape {
  std::map<std::string, std::set<std::vector<std::string>>> keys;
  std::map<std::string, std::set<std::string>> types;

  void add(const std::string& kind, const Json& value) {
    keys[kind].insert(value.keys());
    for (const auto& [name, member] : value.object) {
      types[kind + "." + name].insert(Json::type_name(member.type));
      if (name == "spans" || name == "children" || name == "text") {
        const std::string inner = name == "spans" ? "span" : name == "text" ? "text" : "child";
        for (const Json& element : member.array) add(inner, element);
      }
    }
  }
};

struct Messages {
  ChildRun run;
  std::vector<Json> messages;  // from standard output, then standard error
};

Messages run_rustc(const std::string& rustc, const fs::path& file, std::vector<std::string> extra) {
  std::vector<std::string> args = {"RUSTC_BOOTSTRAP=1", rustc, "--error-format=json", "--edition",
                                   "2021"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(file.string());
  Messages out{run_child("env", args), {}};
  out.messages = json_lines(out.run.err);
  return out;
}

// prune_fields at the top of a fresh git tree holding `files`.
Messages run_tool(const fs::path& tree, const TreeFiles& files, std::vector<std::string> args) {
  make_git_tree(tree, files);
  std::vector<std::string> command = {PRUNE_FIELDS_BINARY, "--message-format=json"};
  command.insert(command.end(), args.begin(), args.end());
  Messages out{run_at_top(tree, command), {}};
  out.messages = json_lines(out.run.out);
  for (Json& message : json_lines(out.run.err)) out.messages.push_back(std::move(message));
  return out;
}

class RustcJson : public testing::Test {
 protected:
  void SetUp() override {
    std::optional<std::string> found = find_rustc();
    if (!found) GTEST_SKIP() << "rustc is neither on PATH nor in ~/.cargo/bin";
    rustc = *found;
  }
  std::string rustc;
  TemporaryDirectory dir;
};

TEST_F(RustcJson, OurMessagesHaveTheMembersAndTypesOfRustcs) {
  // rustc: a warning with a note and a help child that suggests, a type error with a code and
  // a second span, and a syntax error with labelled places.
  write_file(dir.path() / "checked.rs",
             "pub fn f() {\n    let _a = (1);\n    let y: u8 = \"s\";\n}\n");
  write_file(dir.path() / "parsed.rs", "fn f() {\n    let x = (1, [2);\n}\n");
  Shape theirs;
  for (const Messages& run :
       {run_rustc(rustc, dir.path() / "checked.rs",
                  {"--crate-type", "lib", "--emit", "metadata", "--out-dir", dir.path().string()}),
        run_rustc(rustc, dir.path() / "parsed.rs", {"-Z", "parse-crate-root-only"})}) {
    ASSERT_FALSE(run.messages.empty()) << run.run.err;
    for (const Json& message : run.messages) theirs.add("diagnostic", message);
  }
  ASSERT_TRUE(theirs.types["diagnostic.code"].count("object")) << "no code among rustc's";
  ASSERT_TRUE(theirs.types["child.level"].count("string"));

  // Ours: leftovers, a syntax error with labels, a run that goes past a file with a note, a
  // stop after a rewrite (a second note), a warning without a place, a usage error.
  const std::string leftover = "fn f(r: MidRegion) { let MidRegion { peak_memory, .. } = r; }\n";
  const std::string pruned = "fn g() -> MidRegion { MidRegion { peak_memory: 1 } }\n";
  const std::string broken = "fn f() {\n    let x = (1, [2);\n}\n";
  Shape ours;
  size_t count = 0;
  for (const Messages& run :
       {run_tool(dir.path() / "a", {{"crates/a.rs", leftover}}, {"--leftovers"}),
        run_tool(dir.path() / "b", {{"crates/a.rs", pruned}, {"crates/b.rs", broken}}, {}),
        run_tool(dir.path() / "c", {{"crates/b.rs", broken}, {"crates/c.rs", pruned}},
                 {"--keep-going"}),
        run_tool(dir.path() / "d", {{"README", "no Rust here\n"}}, {}),
        run_tool(dir.path() / "e", {}, {"--jobs=0"})}) {
    EXPECT_FALSE(run.messages.empty()) << run.run.out << run.run.err;
    for (const Json& message : run.messages) ours.add("diagnostic", message);
    count += run.messages.size();
  }
  EXPECT_GE(count, 5u);

  for (const auto& [kind, orders] : ours.keys) {
    ASSERT_TRUE(theirs.keys.count(kind)) << kind;
    EXPECT_EQ(theirs.keys[kind].size(), 1u) << "rustc's " << kind << "s differ in their members";
    for (const std::vector<std::string>& order : orders)
      EXPECT_EQ(order, *theirs.keys[kind].begin()) << kind;
  }
  for (const auto& [member, types] : ours.types) {
    for (const std::string& type : types)
      EXPECT_TRUE(theirs.types[member].count(type))
          << member << " is a " << type << " in ours, never in rustc's";
  }
}

TEST_F(RustcJson, ASyntaxErrorHasRustcsSpan) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"tab and two-byte characters before it",
       "fn f() {\n\tlet \xC3\xA9 = \"\xC3\xBC\"; let = 1;\n}\n"},
      {"after a byte-order mark, CRLF line ends",
       "\xEF\xBB\xBF// \xE6\x97\xA5\xE6\x9C\xAC\r\nfn f() { let = 1; }\r\n"},
      {"the end of the file", "pub fn broken() {\n    let x = 1;\n"},
      {"the end of a file without a final line feed", "fn f() { let x = (1"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "crates/e" + std::to_string(index) + ".rs";
    Messages ours = run_tool(dir.path() / ("t" + std::to_string(index++)), {{path, c.text}}, {});
    Messages theirs = run_rustc(rustc, dir.path() / ("t" + std::to_string(index - 1)) / path,
                                {"-Z", "parse-crate-root-only"});
    ASSERT_EQ(ours.messages.size(), 1u) << ours.run.err;
    ASSERT_FALSE(theirs.messages.empty()) << theirs.run.err;
    const Json& mine = ours.messages[0];
    const Json& rustcs = theirs.messages[0];
    ASSERT_EQ(mine["message"].string, "cannot parse " + path + ": " + rustcs["message"].string);
    auto primary = [](const Json& message) -> const Json* {
      for (const Json& span : message["spans"].array)
        if (span["is_primary"].boolean) return &span;
      return nullptr;
    };
    const Json* my_span = primary(mine);
    const Json* rustc_span = primary(rustcs);
    ASSERT_TRUE(my_span && rustc_span);
    for (const char* member :
         {"byte_start", "byte_end", "line_start", "line_end", "column_start", "column_end"}) {
      EXPECT_EQ((*my_span)[member].number, (*rustc_span)[member].number) << member;
    }
    EXPECT_EQ((*my_span)["text"].array.at(0)["text"].string,
              (*rustc_span)["text"].array.at(0)["text"].string);
  }
}

}  // namespace
