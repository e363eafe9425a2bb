// Developer tool: the edit collector inside macro invocations, and the leftovers finder, on any
// files, with output a script can hand to rustc (tools/in_macros_check.py).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "big_stack.h"
#include "diagnostics.h"
#include "edits.h"
#include "leftovers.h"
#include "pruning.h"
#include "syntax/macro_arguments.h"
#include "syntax/parser.h"
#include "syntax/walk.h"

namespace {

const char usage[] =
    "usage: macro_check --prune OUT_DIR FILE...\n"
    "         writes FILE number N pruned with macros looked into to OUT_DIR/N.rs, and each\n"
    "         argument list it edited to OUT_DIR/N.args.K.rs, as an array in a function; prints\n"
    "         N, FILE, the fields removed outside and inside macros and a verdict, tab-separated\n"
    "       macro_check --leftovers FILE...\n"
    "         prints each place that still names a removed field: FILE:LINE:COL: MESSAGE\n";

// The insides of the invocations whose arguments read as a list of expressions, nested ones
// included, as byte ranges of the file.
struct ExpressionLists : syntax::Visitor<ExpressionLists> {
  std::vector<std::pair<size_t, size_t>> insides;

  void on_expr_macro(syntax::NodeRef ref) { look_into(ref); }
  void on_item_macro_call(syntax::NodeRef ref) { look_into(ref); }

  void look_into(syntax::NodeRef ref) {
    std::optional<syntax::Tree> arguments = syntax::parse_invocation_arguments(*ref.tree, ref.id);
    if (!arguments) return;
    bool has_pattern = false;
    for (syntax::NodeId child : arguments->children(0))
      has_pattern |= syntax::node_kind_name(arguments->node(child).kind).starts_with("pat_");
    if (!has_pattern) {
      auto group = ref.tree->first_child(ref.id, syntax::NodeKind::token_tree);
      const syntax::Node& node = ref.tree->node(*group);
      insides.emplace_back(ref.tree->token_end(node.token_begin),
                           ref.tree->token(node.token_end - 1).begin);
    }
    walk_file(*arguments);
  }
};

std::optional<std::string> read_file(const std::string& path) {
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
  if (!text || syntax::parse_any_edition(*text, tree)) {
    std::cout << "0\t0\tunreadable\n";
    return true;
  }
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
  ExpressionLists lists;
  lists.walk_file(tree);
  size_t k = 0;
  for (auto [begin, end] : lists.insides) {
    std::vector<RemovalRange> inside;
    for (const RemovalRange& range : ranges)
      if (range.start >= begin && range.end <= end)
        inside.push_back(RemovalRange{range.start - begin, range.end - begin});
    if (inside.empty()) continue;
    std::string arguments;
    if (apply_removals(std::string_view(*text).substr(begin, end - begin), inside, arguments))
      continue;
    if (!write_file(prefix + ".args." + std::to_string(k++) + ".rs",
                    "fn arguments() {\n    let _ = [\n" + arguments + "\n    ];\n}\n"))
      return false;
  }
  syntax::Tree edited_tree;
  if (syntax::parse_any_edition(edited, edited_tree)) {
    std::cout << "edited_parse_failed\n";
  } else if (check_edited_macros(edited_tree, ranges, edits.edited_macro_groups)) {
    std::cout << "edited_macro_failed\n";
  } else {
    std::cout << "pruned\n";
  }
  return true;
}

void leftovers_of(const std::string& path) {
  std::optional<std::string> text = read_file(path);
  syntax::Tree tree;
  if (!text || syntax::parse_any_edition(*text, tree)) return;
  for (const Leftover& leftover : find_leftovers(tree)) {
    SourceLocation at = locate(path, *text, leftover.offset);
    std::cout << path << ':' << at.line << ':' << at.column << ": " << describe(leftover) << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool prune = args.size() >= 2 && args[0] == "--prune";
  const bool leftovers = !args.empty() && args[0] == "--leftovers";
  if (!prune && !leftovers) {
    std::cerr << usage;
    return 2;
  }
  int status = 0;
  const int failure = run_with_big_stack([&] {
    if (leftovers) {
      for (size_t i = 1; i < args.size(); ++i) leftovers_of(args[i]);
      return;
    }
    for (size_t i = 2; i < args.size(); ++i) {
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
