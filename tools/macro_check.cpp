// Developer tool for the fidelity harness's macros stage (tools/fidelity/macros.py): the edit
// collector inside macro invocations on any files, and where each file's macros are, with output
// a script can hand to rustc.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/big_stack.h"
#include "migration/edits.h"
#include "migration/pruning.h"
#include "syntax/macro_arguments.h"
#include "syntax/parser.h"
#include "syntax/walk.h"

namespace {

// Parses Rust files and either prunes them or lists their macro groups. Pruning collects removal
// ranges twice, without and with macros, to get the two counts, then applies the second set to the
// whole text and to argument lists cut out of it, and parses the result again for the verdict.
// Groups and ranges are both byte offsets into the unedited text, which is what lets them be
// compared. Both modes run on a big stack, and main turns the outcome into the exit status.
const char usage[] =
    "usage: macro_check --prune OUT_DIR FILE...\n"
    "         writes FILE number N pruned with macros looked into to OUT_DIR/N.rs, and each\n"
    "         argument list it edited to OUT_DIR/N.args.K.rs, as an array in a function (a list\n"
    "         of items as it is); prints\n"
    "         N, FILE, the fields removed outside and inside macros and a verdict, tab-separated\n"
    "       macro_check --lists FILE...\n"
    "         prints FILE, FORM, BEGIN, END for the inside of every macro's delimited group\n"
    "         (byte offsets, nested invocations too), tab-separated; FORM is `expressions`,\n"
    "         `patterns` or `items` where the arguments read as code as --in-macros reads them,\n"
    "         else `tokens`\n";

// The inside of one macro's delimited group, as byte offsets of the file.
struct MacroGroup {
  // Half-open and without the delimiters: for `vec![a, b]` at offset 0, begin is 5 and end is 9.
  size_t begin = 0;
  size_t end = 0;
  // Points at string literals only, so copies of the group need no ownership.
  const char* form = "tokens";
};

// Every macro's group, nested invocations in arguments that read as code included.
struct MacroGroups : syntax::Visitor<MacroGroups> {
  // An outer group comes before the groups nested in it, since look_into records before it
  // descends.
  std::vector<MacroGroup> groups;

  void on_expr_macro(syntax::NodeRef ref) { look_into(ref); }
  void on_item_macro_call(syntax::NodeRef ref) { look_into(ref); }
  void on_pat_macro(syntax::NodeRef ref) { record(ref, "tokens"); }
  void on_type_macro(syntax::NodeRef ref) { record(ref, "tokens"); }
  void on_item_macro_rules(syntax::NodeRef ref) { record(ref, "tokens"); }
  void on_item_macro_def(syntax::NodeRef ref) { record(ref, "tokens"); }

  void record(syntax::NodeRef ref, const char* form) {
    for (syntax::NodeId child : ref.tree->children(ref.id)) {
      const syntax::Node& node = ref.tree->node(child);
      if (node.kind != syntax::NodeKind::token_tree) continue;
      // A node's token_end is exclusive, so the token before it is the closing delimiter; the
      // group stops where that token begins.
      groups.push_back(MacroGroup{ref.tree->token_end(node.token_begin),
                                  ref.tree->token(node.token_end - 1).begin, form});
    }
  }

  // Parses the invocation's arguments into a tree of their own and walks it with this same
  // visitor, so nested invocations land in the same list. Their offsets are taken from that inner
  // tree, so it has to count bytes from the start of the file, as the outer one does.
  void look_into(syntax::NodeRef ref) {
    syntax::MacroArgumentForm form{};
    std::optional<syntax::Tree> arguments =
        syntax::parse_invocation_arguments(*ref.tree, ref.id, nullptr, &form);
    if (!arguments) {
      record(ref, "tokens");
      return;
    }
    bool has_pattern = false;
    // Only the top-level arguments are looked at; one pattern among them is enough to label the
    // whole list.
    for (syntax::NodeId child : arguments->children(arguments->root()))
      has_pattern |= syntax::node_kind_name(arguments->node(child).kind).starts_with("pat_");
    record(ref, form == syntax::MacroArgumentForm::items ? "items"
                : has_pattern                            ? "patterns"
                                                         : "expressions");
    walk_file(*arguments);
  }
};

std::optional<std::string> read_file(const std::string& path) {
  // Binary mode keeps line endings as they are, so byte offsets match the file on disk.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_file(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

Edits collect(const syntax::Tree& tree, bool in_macros) {
  Edits edits(tree.source);
  edits.in_macros = in_macros;
  edits.walk_file(tree);
  return edits;
}

// One file of --prune; false when an output cannot be written.
bool prune_one(const std::string& path, const std::string& out_dir, size_t number) {
  const std::string prefix = out_dir + "/" + std::to_string(number);
  std::cout << number << '\t' << path << '\t';
  std::optional<std::string> text = read_file(path);
  syntax::Tree tree;
  // The parser returns an error when it fails, so a true value here means failure. The zeros keep
  // the row at five columns, and returning true lets the run go on to the next file.
  if (!text || syntax::parse_any_edition(*text, tree)) {
    std::cout << "0\t0\tunreadable\n";
    return true;
  }
  // The second pass finds the fields outside macros too, so subtraction leaves those inside: 3 and
  // then 5 ranges print as 3 and 2. Both counts are taken before normalize_removals is handed the
  // vector.
  const size_t outside = collect(tree, false).ranges.size();
  Edits edits = collect(tree, true);
  std::vector<RemovalRange>& ranges = edits.ranges;
  std::cout << outside << '\t' << ranges.size() - outside << '\t';
  std::string edited;
  if (ranges.empty()) {
    std::cout << "unchanged\n";
    return true;
  }
  if (normalize_removals(*text, ranges) || apply_removals(*text, ranges, edited)) {
    std::cout << "bad_ranges\n";
    return true;
  }
  if (!write_file(prefix + ".rs", edited)) return false;
  MacroGroups macros;
  macros.walk_file(tree);
  size_t k = 0;
  for (const MacroGroup& group : macros.groups) {
    const bool items = std::string_view(group.form) == "items";
    // Lists with patterns or raw tokens are skipped because they could not stand as array elements
    // in the wrapper below.
    if (!items && std::string_view(group.form) != "expressions") continue;
    std::vector<RemovalRange> inside;
    // Keeps the ranges lying wholly in the group and rebases them to its start: with begin 5, a
    // range 12 to 16 becomes 7 to 11. A range in a nested group also lies in the outer one, so it
    // can show up in both outputs.
    for (const RemovalRange& range : ranges)
      if (range.start >= group.begin && range.end <= group.end)
        inside.push_back(RemovalRange{range.start - group.begin, range.end - group.begin});
    if (inside.empty()) continue;
    std::string arguments;
    if (apply_removals(std::string_view(*text).substr(group.begin, group.end - group.begin), inside,
                       arguments))
      continue;
    // k advances only when a list is written, so the K in the names has no gaps and is not the
    // group's index. The line feed after the arguments keeps a trailing `//` comment from
    // swallowing the closing bracket.
    if (!write_file(prefix + ".args." + std::to_string(k++) + ".rs",
                    items ? arguments + "\n"
                          : "fn arguments() {\n    let _ = [\n" + arguments + "\n    ];\n}\n"))
      return false;
  }
  // The outputs are already on disk by now, so a failed verdict leaves the edited text there to
  // inspect.
  syntax::Tree edited_tree;
  if (syntax::parse_any_edition(edited, edited_tree)) {
    std::cout << "edited_parse_failed\n";
  } else if (check_edited_macros(edited_tree, ranges, edits.edited_macro_groups,
                                 &edits.edited_macro_forms)) {
    std::cout << "edited_macro_failed\n";
  } else {
    std::cout << "pruned\n";
  }
  return true;
}

void lists_of(const std::string& path) {
  std::optional<std::string> text = read_file(path);
  syntax::Tree tree;
  // A file that cannot be read or parsed adds no rows and does not change the exit status.
  if (!text || syntax::parse_any_edition(*text, tree)) return;
  MacroGroups macros;
  macros.walk_file(tree);
  for (const MacroGroup& group : macros.groups)
    std::cout << path << '\t' << group.form << '\t' << group.begin << '\t' << group.end << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // --prune needs its output directory, so alone it gets the usage text and status 2, while
  // --lists without files prints nothing and succeeds.
  const bool prune = args.size() >= 2 && args[0] == "--prune";
  const bool lists = !args.empty() && args[0] == "--lists";
  if (!prune && !lists) {
    std::cerr << usage;
    return 2;
  }
  int status = 0;
  const int failure = run_with_big_stack([&] {
    if (lists) {
      for (size_t i = 1; i < args.size(); ++i) lists_of(args[i]);
      return;
    }
    for (size_t i = 2; i < args.size(); ++i) {
      // Numbers start at 0 for the first file after the directory. The first failed write ends the
      // run, while unreadable files and bad verdicts leave the status at 0.
      if (!prune_one(args[i], args[1], i - 2)) {
        std::cerr << "macro_check: cannot write under " << args[1] << '\n';
        status = 1;
        return;
      }
    }
  });
  std::cout.flush();
  return failure != 0 ? 1 : status;
}
