// The facts are looked for only where the tree already is: in the collector's hooks, and in one
// walk of the items that can name a table type. Most files hold none, and then nothing is
// allocated.
#include "migration/file_facts.h"

#include <algorithm>

#include "syntax/walk.h"

namespace {

using syntax::NodeId;
using syntax::NodeKind;
using syntax::TokenIndex;
using syntax::TokenKind;
using syntax::Tree;

// Gathers into one FileFacts what the edits of a file remove and what they may leave behind. The
// collector's hooks call record_definition and record_literal with the nodes they removed;
// find_file_facts then walks the tree for other items that carry a table type's name and for
// definitions in macros. count_left comes last, because it adds up the unedited definitions that
// find_file_facts stored. Those last two look offsets up by binary search, so they need the
// removed ranges sorted and disjoint. Type and field names are exchanged for the removal table's
// own strings before they are stored or compared.
bool is_name_token(TokenKind kind) {
  return kind == TokenKind::ident || kind == TokenKind::raw_ident;
}

// Reads the first token of the first child of `kind`. A missing child gives an empty view, which
// matches no row of the table, so callers can pass the result straight to table_type or
// table_field.
std::string_view name_of(const Tree& tree, NodeId id, NodeKind kind = NodeKind::name) {
  auto name = tree.first_child(id, kind);
  return name ? bare_name(tree.token_text(tree.node(*name).token_begin)) : std::string_view();
}

// Falls back to the start of the node itself when it has no such child.
size_t name_offset(const Tree& tree, NodeId id, NodeKind kind = NodeKind::name) {
  auto name = tree.first_child(id, kind);
  return tree.token(tree.node(name ? *name : id).token_begin).begin;
}

// Keeps one entry for each (type, field) pair, found by a linear search; the table has four pairs,
// so the list stays that short.
void count(std::vector<FileFacts::Removals>& all, std::string_view type, std::string_view field,
           size_t offset) {
  for (FileFacts::Removals& removals : all) {
    if (removals.type == type && removals.field == field) {
      ++removals.count;
      removals.first = std::min(removals.first, offset);  // the walk meets outer literals first
      return;
    }
  }
  all.push_back({type, field, 1, offset});
}

// The source text of a node with its runs of whitespace made one space, shortened past `most`.
std::string spelled(const Tree& tree, NodeId id, size_t most = 60) {
  const syntax::Node& node = tree.node(id);
  std::string text;
  for (TokenIndex i = node.token_begin; i < node.token_end; ++i) {
    // Any gap between two tokens becomes one space, and tokens that touch stay together.
    if (i > node.token_begin && tree.token(i).begin > tree.token_end(i - 1)) text += ' ';
    text += tree.token_text(i);
    // The cut text is `most` bytes plus the two dots, so the default gives at most 62 bytes.
    if (text.size() > most) return text.substr(0, most) + "..";
  }
  return text;
}

// Whether the tokens [begin, end) name the parameter `name`, or may: a macro there may.
bool names(const Tree& tree, TokenIndex begin, TokenIndex end, std::string_view name,
           bool lifetime) {
  for (TokenIndex i = begin; i < end; ++i) {
    const syntax::Token& token = tree.token(i);
    if (token.kind == TokenKind::bang) return true;
    // A lifetime matches by its token text and any other parameter by its bare name, the same
    // forms in which parameters_of stores them.
    if (lifetime ? token.kind == TokenKind::lifetime && tree.token_text(i) == name
                 : is_name_token(token.kind) && bare_name(tree.token_text(i)) == name)
      return true;
  }
  return false;
}

// The type and lifetime parameters of a definition; const ones are allowed to go unused.
struct Parameter {
  std::string name;
  size_t offset;
  bool lifetime;
};

std::vector<Parameter> parameters_of(const Tree& tree, NodeId definition) {
  std::vector<Parameter> found;
  auto params = tree.first_child(definition, NodeKind::generic_params);
  if (!params) return found;
  for (NodeId param : tree.children(*params)) {
    if (tree.node(param).kind != NodeKind::generic_param) continue;
    // In `'a: 'b` the first lifetime child is the parameter itself; its bounds come later.
    if (auto lifetime = tree.first_child(param, NodeKind::lifetime)) {
      const TokenIndex token = tree.node(*lifetime).token_begin;
      found.push_back({std::string(tree.token_text(token)), tree.token(token).begin, true});
      continue;
    }
    auto name = tree.first_child(param, NodeKind::name);
    if (!name) continue;
    const TokenIndex token = tree.node(*name).token_begin;
    // In `const N: usize` the keyword is the token right before the name. The index test keeps
    // `token - 1` from going below the first token.
    if (token.index > 0 && tree.token(token - 1).keyword == syntax::Keyword::const_) continue;
    found.push_back(
        {std::string(bare_name(tree.token_text(token))), tree.token(token).begin, false});
  }
  return found;
}

// Whether the definition's bounds bind `parameter` as another type's associated type: it is the
// value of `Iterator<Item = T>` or the return type of `Fn() -> T`. The compiler takes such a
// parameter as used (the bounded type fixes it), however few fields name it.
bool bound_as_associated_type(const Tree& tree, NodeId definition, const Parameter& parameter) {
  for (NodeId part : tree.children(definition)) {
    const NodeKind kind = tree.node(part).kind;
    if (kind != NodeKind::generic_params && kind != NodeKind::where_clause) continue;
    // Node ids from part + 1 up to subtree_end cover all descendants, so a constraint nested deep
    // inside a bound is found without recursion.
    for (NodeId id = part + 1; id < tree.node(part).subtree_end; ++id) {
      const syntax::Node& node = tree.node(id);
      // Starting at the node's end means there is nothing to search; only a node that does bind a
      // type moves it back.
      TokenIndex value = node.token_end;
      if (node.kind == NodeKind::assoc_constraint) {
        // For `Item = T` the search begins after the `=`, at `T`. A constraint with no `=`, such
        // as `Item: Clone`, leaves `value` at the end and binds nothing.
        for (TokenIndex i = node.token_begin; i < node.token_end; ++i) {
          if (tree.token(i).kind == TokenKind::eq) {
            value = i + 1;
            break;
          }
        }
      } else if (node.kind == NodeKind::parenthesized_args) {
        // Not a `fn() -> T` type among a trait's arguments: that fixes nothing.
        if (auto ret = tree.first_child(id, NodeKind::ret_type))
          value = tree.node(*ret).token_begin;
      }
      // For `Fn(T) -> U` the search starts at the return type, so `U` counts as bound here and `T`
      // does not.
      if (value < node.token_end &&
          names(tree, value, node.token_end, parameter.name, parameter.lifetime))
        return true;
    }
  }
  return false;
}

// The tokens of a field's type: past its name and colon.
std::pair<TokenIndex, TokenIndex> type_tokens(const Tree& tree, NodeId field) {
  // Skipping the name also skips the visibility before it, and keeps a field that happens to be
  // called like a parameter from counting as a use of it.
  auto name = tree.first_child(field, NodeKind::name);
  const TokenIndex begin = name ? tree.node(*name).token_end : tree.node(field).token_begin;
  return {begin, tree.node(field).token_end};
}

}  // namespace

uint64_t LeftoverCounts::total() const {
  uint64_t sum = 0;
  for (uint64_t n : by_place) sum += n;
  return sum;
}

LeftoverCounts& LeftoverCounts::operator+=(const LeftoverCounts& other) {
  for (size_t i = 0; i < by_place.size(); ++i) by_place[i] += other.by_place[i];
  return *this;
}

// literal_groups is not tested because record_literal adds a group only after it has counted
// something in `literals`. A new kind of fact that can stand alone has to be added here.
bool FileFacts::empty() const {
  return definitions.empty() && literals.empty() && defined_without.empty() &&
         other_types.empty() && unedited_definitions.empty() && unnamed_parameters.empty() &&
         left.total() == 0;
}

void record_definition(FileFacts& facts, const syntax::StructDefinition& definition,
                       const std::vector<syntax::StructField>& fields,
                       const std::vector<NodeId>& removed_fields) {
  const Tree& tree = *definition.tree;
  const std::string_view type = table_type(bare_name(definition.name()));
  auto list = tree.first_child(definition.id, NodeKind::record_field_list);
  // A tuple or unit struct has no record field list and is left out entirely, so it is not
  // reported as lacking fields either.
  if (type.empty() || !list) return;
  // Inside this function `removed` means this test on node ids, not the table lookup of the same
  // name.
  auto removed = [&](NodeId id) {
    return std::find(removed_fields.begin(), removed_fields.end(), id) != removed_fields.end();
  };
  for (NodeId id : removed_fields) {
    const std::string_view field = table_field(type, name_of(tree, id));
    count(facts.definitions, type, field, name_offset(tree, id));
  }
  // A MidRegion that declares only `peak_memory` adds the pair (MidRegion, estimated_cycles). The
  // search below keeps a second definition in the same file from adding it again.
  for (std::string_view field : removed_fields_of(type)) {
    const bool declared = std::any_of(fields.begin(), fields.end(), [&](const auto& f) {
      return f.name() && bare_name(*f.name()) == field;
    });
    const FileFacts::Pair pair{type, field};
    if (!declared && std::find(facts.defined_without.begin(), facts.defined_without.end(), pair) ==
                         facts.defined_without.end())
      facts.defined_without.push_back(pair);
  }
  // Without a removed field, no parameter can have lost its last use.
  if (removed_fields.empty()) return;
  for (const Parameter& parameter : parameters_of(tree, definition.id)) {
    // In `struct MidRegion<T> { id: u32, peak_memory: T }` the parameter `T` is named only by the
    // removed field, so it is reported with `peak_memory` in named_by. Were `id` of type `T`, the
    // loop would stop there with `kept` set and drop the entry.
    FileFacts::UnnamedParameter unnamed{type, parameter.name, parameter.offset, {}};
    bool kept = false;
    for (const syntax::StructField& field : fields) {
      auto [begin, end] = type_tokens(tree, field.id);
      if (!names(tree, begin, end, parameter.name, parameter.lifetime)) continue;
      if (!removed(field.id)) {
        kept = true;
        break;
      }
      unnamed.named_by.push_back(table_field(type, name_of(tree, field.id)));
    }
    // An empty named_by means that no field named the parameter before the edit either, so the
    // removal changes nothing for it.
    if (!kept && !unnamed.named_by.empty() &&
        !bound_as_associated_type(tree, definition.id, parameter))
      facts.unnamed_parameters.push_back(std::move(unnamed));
  }
}

void record_literal(FileFacts& facts, const syntax::StructLiteral& literal,
                    const std::vector<NodeId>& removed_fields) {
  const Tree& tree = *literal.tree;
  const std::string_view type = table_type(bare_name(literal.type_name()));
  if (type.empty() || removed_fields.empty()) return;
  // Where the literal begins: unlike its removed fields, that survives the edit, and a warning
  // after a real run points into the rewritten file.
  const size_t at = tree.token(tree.node(literal.id).token_begin).begin;
  for (NodeId id : removed_fields) {
    const std::string_view field = table_field(type, name_of(tree, id, NodeKind::name_ref));
    count(facts.literals, type, field, at);
  }
  std::string qualifier;
  auto path = tree.first_child(literal.id, NodeKind::path);
  if (path) {
    std::vector<NodeId> segments;
    for (NodeId child : tree.children(*path))
      if (tree.node(child).kind == NodeKind::path_segment) segments.push_back(child);
    // The qualifier is the segment just before the type: `ir::mid::MidRegion { .. }` gives "mid",
    // and a plain `MidRegion` gives an empty string.
    if (segments.size() >= 2)
      qualifier = std::string(name_of(tree, segments[segments.size() - 2], NodeKind::name_ref));
  }
  // Groups count literals, while `literals` counts fields: a MidRegion literal that loses both its
  // fields adds one to its group and one to each of two field entries.
  for (FileFacts::LiteralGroup& group : facts.literal_groups) {
    if (group.type == type && group.qualifier == qualifier) {
      ++group.count;
      group.first = std::min(group.first, at);
      return;
    }
  }
  facts.literal_groups.push_back({type, std::move(qualifier), 1, at});
}

namespace {

// Items that give a table type's name to something else, and the definitions in macros: one
// walk for both.
struct OtherTypes : MacroDefinitionHooks<OtherTypes> {
  // Has to be set before the walk, since the hooks append through it without a test.
  std::vector<FileFacts::OtherType>* found;

  void on_item_use(syntax::NodeRef ref) {
    for (NodeId child : ref.tree->children(ref.id))
      if (ref.tree->node(child).kind == NodeKind::use_tree) use_tree(*ref.tree, child, "");
  }

  // An associated type (`type MidRegion = Iter<'a>;` in an impl) is no literal's type: a literal
  // names it only through `Self::` or a trait.
  void on_item_impl(syntax::NodeRef) { ++impls_and_traits_; }
  void leave_item_impl(syntax::NodeRef) { --impls_and_traits_; }
  void on_item_trait(syntax::NodeRef) { ++impls_and_traits_; }
  void leave_item_trait(syntax::NodeRef) { --impls_and_traits_; }

  void on_item_type_alias(syntax::NodeRef ref) {
    const Tree& tree = *ref.tree;
    if (impls_and_traits_ > 0) return;
    const std::string_view type = table_type(name_of(tree, ref.id));
    if (type.empty()) return;
    // The aliased type is the first child whose kind name starts with "type_". Bounds share that
    // prefix and are passed over, and an alias with no type after it records nothing.
    for (NodeId child : tree.children(ref.id)) {
      const NodeKind kind = tree.node(child).kind;
      if (!syntax::node_kind_name(kind).starts_with("type_") || kind == NodeKind::type_bounds)
        continue;
      found->push_back({FileFacts::OtherType::Kind::type_alias,
                        type,
                        name_offset(tree, ref.id),
                        spelled(tree, child),
                        {}});
      return;
    }
  }

  void on_item_enum(syntax::NodeRef ref) {
    const Tree& tree = *ref.tree;
    auto variants = tree.first_child(ref.id, NodeKind::variant_list);
    if (!variants) return;
    for (NodeId variant : tree.children(*variants)) {
      if (tree.node(variant).kind != NodeKind::variant) continue;
      const std::string_view type = table_type(name_of(tree, variant));
      // Variants are matched by name like types, but reported only if they declare a field that
      // the table removes from that type. Tuple and unit variants have no record field list, so
      // their list comes back empty and they are dropped below.
      if (type.empty()) continue;
      FileFacts::OtherType other{FileFacts::OtherType::Kind::enum_variant, type,
                                 name_offset(tree, variant), std::string(name_of(tree, ref.id)),
                                 removed_fields_in(tree, variant, type)};
      if (!other.fields.empty()) found->push_back(std::move(other));
    }
  }

  void on_item_union(syntax::NodeRef ref) {
    const Tree& tree = *ref.tree;
    const std::string_view type = table_type(name_of(tree, ref.id));
    if (type.empty()) return;
    FileFacts::OtherType other{FileFacts::OtherType::Kind::union_type, type,
                               name_offset(tree, ref.id), std::string(type),
                               removed_fields_in(tree, ref.id, type)};
    if (!other.fields.empty()) found->push_back(std::move(other));
  }

 private:
  // A count rather than a flag, because an impl can sit in a method body of another impl, and
  // leaving the inner one must not end the outer one.
  size_t impls_and_traits_ = 0;  // around the node walked

  static std::vector<std::string_view> removed_fields_in(const Tree& tree, NodeId id,
                                                         std::string_view type) {
    std::vector<std::string_view> fields;
    auto list = tree.first_child(id, NodeKind::record_field_list);
    if (!list) return fields;
    for (NodeId field : tree.children(*list)) {
      if (tree.node(field).kind != NodeKind::record_field) continue;
      // The lookup uses the pair, so `peak_memory` in something called MidOperation is not listed.
      const std::string_view name = table_field(type, name_of(tree, field));
      if (!name.empty()) fields.push_back(name);
    }
    return fields;
  }

  // `prefix` is the path of the trees around this one, with its `::`.
  void use_tree(const Tree& tree, NodeId id, const std::string& prefix) {
    // For `use ir::{Region as MidRegion};` the path becomes "ir", the list passes "ir::" down, and
    // the inner tree makes "ir::Region" with `last` set to `Region`. The new name is a table type
    // and differs from `last`, so a rename is recorded with that path. Each tree extends its own
    // copy of the prefix, so siblings in a list do not affect each other.
    std::string path = prefix;
    std::string_view last;
    for (NodeId child : tree.children(id)) {
      const syntax::Node& node = tree.node(child);
      if (node.kind == NodeKind::name_ref) {
        last = bare_name(tree.token_text(node.token_begin));
        if (!path.empty() && !path.ends_with("::")) path += "::";
        path += tree.token_text(node.token_begin);
      } else if (node.kind == NodeKind::use_tree_list) {
        // An empty path stays empty, so `use {a, b};` gives its inner trees no leading `::`.
        for (NodeId inner : tree.children(child))
          if (tree.node(inner).kind == NodeKind::use_tree)
            use_tree(tree, inner, path.empty() ? path : path + "::");
      } else if (node.kind == NodeKind::name) {
        const std::string_view type = table_type(bare_name(tree.token_text(node.token_begin)));
        // `use ir::MidRegion as MidRegion;` names the same type.
        if (!type.empty() && last != type)
          found->push_back({FileFacts::OtherType::Kind::use_rename,
                            type,
                            tree.token(node.token_begin).begin,
                            path,
                            {}});
      }
    }
  }
};

bool inside(const std::vector<RemovalRange>& removed, size_t offset) {
  return range_holding(removed, offset) != nullptr;
}

}  // namespace

void find_file_facts(const Tree& tree, const std::vector<RemovalRange>& removed, bool in_macros,
                     FileFacts& facts) {
  OtherTypes other;
  other.found = &facts.other_types;
  other.walk_file(tree);

  // Filled at most once, and only when a definition is left unedited, because it takes a second
  // walk over the whole tree.
  std::vector<RemovalRange> with_macros;  // what --in-macros would delete, when asked later
  bool with_macros_known = in_macros;
  for (MacroDefinition& definition : other.macro_definitions) {
    // The first field stands for the whole definition: if its offset lies in a removed range, the
    // definition counts as edited. `front()` needs each collected definition to have at least one
    // field.
    if (inside(removed, definition.fields.front().offset)) continue;
    bool editable = false;
    if (!in_macros) {
      if (!with_macros_known) {
        // This trial collector has no file_facts set, so its walk adds nothing to `facts`.
        Edits edits(tree.source);
        edits.in_macros = true;
        edits.walk_file(tree);
        with_macros = std::move(edits.ranges);
        with_macros_known = true;
      }
      // These ranges come straight from the collector, unsorted and possibly nested, so they are
      // searched one by one instead of with range_holding. When in_macros is already on,
      // `editable` stays false.
      editable = std::any_of(with_macros.begin(), with_macros.end(), [&](const RemovalRange& r) {
        return r.start <= definition.fields.front().offset &&
               definition.fields.front().offset < r.end;
      });
    }
    // The definition is moved away here, so its fields must be read before this point.
    facts.unedited_definitions.push_back({std::move(definition), editable});
  }
}

void count_left(const Tree& tree, const std::vector<RemovalRange>& removed, FileFacts& facts) {
  // Starts from zero, so calling this again replaces the counts instead of adding to them.
  facts.left = {};
  // Macro definitions are turned off in this search because the loop below adds them, one for each
  // field; leaving them on would count them twice. A leftover inside a removed range disappears
  // with the edit and is not counted.
  for (const Leftover& leftover :
       find_leftovers(tree, {.field_accesses = false, .macro_definitions = false}))
    if (!inside(removed, leftover.offset)) ++facts.left[leftover.place];
  for (const FileFacts::UneditedDefinition& unedited : facts.unedited_definitions)
    facts.left[Leftover::Place::macro_definition] += unedited.definition.fields.size();
}
