// Developer tool: runs the Rust front end over files and prints its verdict, and optionally the
// structs it finds, the tokens and the tree, in a stable line format for scripts and golden tests.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_table.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/tree_dump.h"
#include "syntax/walk.h"

namespace {

constexpr size_t parse_stack_bytes = size_t{256} << 20;  // the parser recurses deeply

struct Options {
  std::optional<syntax::Edition> edition;
  bool structs = false;
  bool tokens = false;
  bool tree = false;
  bool paths_on_stdin = false;
  std::vector<std::string> paths;
};

const char usage[] =
    "usage: syntax_check [--edition 2015|2018|2021|2024] [--structs] [--tokens] [--tree] FILE...\n"
    "       syntax_check [options] --stdin   (paths on stdin, one per line)\n";

std::optional<syntax::Edition> edition_from(std::string_view text) {
  if (text == "2015") return syntax::Edition::e2015;
  if (text == "2018") return syntax::Edition::e2018;
  if (text == "2021") return syntax::Edition::e2021;
  if (text == "2024") return syntax::Edition::e2024;
  return std::nullopt;
}

// Returns false (after printing why) when the arguments make no sense.
bool parse_arguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--structs") {
      options.structs = true;
    } else if (arg == "--tokens") {
      options.tokens = true;
    } else if (arg == "--tree") {
      options.tree = true;
    } else if (arg == "--stdin") {
      options.paths_on_stdin = true;
    } else if (arg == "--edition" && i + 1 < argc) {
      options.edition = edition_from(argv[++i]);
      if (!options.edition) {
        std::cerr << "syntax_check: unknown edition " << argv[i] << "\n" << usage;
        return false;
      }
    } else if (arg.starts_with("--")) {
      std::cerr << "syntax_check: unknown option " << arg << "\n" << usage;
      return false;
    } else {
      options.paths.emplace_back(arg);
    }
  }
  if (options.paths.empty() && !options.paths_on_stdin) {
    std::cerr << usage;
    return false;
  }
  return true;
}

// Keeps one output record on one line whatever the text holds.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

std::string position_text(const base::Position& position) {
  return std::to_string(position.line) + ":" + std::to_string(position.column);
}

std::string span_text(const base::Span& span) {
  return position_text(span.start) + "\t" + position_text(span.end);
}

// Lines "\tdef|field|lit|init\tNAME\tSTART\tEND" for what the walk reaches.
struct StructPrinter : syntax::Visitor<StructPrinter> {
  std::ostream& out;
  explicit StructPrinter(std::ostream& stream) : out(stream) {}

  void on_struct_definition(syntax::StructDefinition definition) {
    out << "\tdef\t" << definition.name() << "\t" << span_text(definition.tree->span(definition.id))
        << "\n";
    for (const syntax::StructField& field : definition.fields()) {
      out << "\tfield\t" << field.name().value_or("-") << "\t" << span_text(field.span()) << "\n";
    }
  }

  void on_struct_literal(syntax::StructLiteral literal) {
    out << "\tlit\t" << literal.type_name() << "\t" << span_text(literal.tree->span(literal.id))
        << "\n";
    for (const syntax::FieldInitializer& field : literal.fields()) {
      out << "\tinit\t" << field.member() << "\t" << span_text(field.span()) << "\n";
    }
  }
};

// Lines "\ttoken\tKIND\tBEGIN-END\tLINE:COL\tTEXT", byte offsets and byte columns.
void print_tokens(std::string_view source, syntax::Edition edition, std::ostream& out) {
  syntax::TokenList tokens;
  if (auto error = syntax::lex(source, edition, tokens)) {
    out << "\tlex-error\t" << error->offset << "\t" << escaped(error->message) << "\n";
    return;
  }
  const base::LineTable lines(source);
  for (const syntax::Token& token : tokens.tokens) {
    out << "\ttoken\t" << syntax::token_kind_name(token.kind) << "\t" << token.begin << "-"
        << tokens.end_of(token) << "\t" << position_text(lines.position(token.begin)) << "\t"
        << escaped(tokens.text_of(token, source)) << "\n";
  }
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Returns false when the file cannot be read or does not parse.
bool check_one(const std::string& path, const Options& options, std::ostream& out) {
  std::optional<std::string> text = read_file(path);
  if (!text) {
    out << path << "\tunreadable\n";
    return false;
  }
  syntax::Tree tree;
  std::optional<syntax::SyntaxError> error = options.edition
                                                 ? syntax::parse(*text, *options.edition, tree)
                                                 : syntax::parse_any_edition(*text, tree);
  if (error) {
    // The end of a file that ends in a line feed is on its last line, one past its line end
    // (CRLF counting as one), as rustc places it.
    const bool past_last_line_feed = error->offset == text->size() && text->ends_with('\n');
    const size_t line_end =
        past_last_line_feed ? error->offset - (text->ends_with("\r\n") ? 2 : 1) : error->offset;
    base::Position at = base::LineTable(*text).position(line_end);
    at.column += past_last_line_feed ? 1 : 0;
    out << path << "\terror\t" << position_text(at) << "\t" << escaped(error->message) << "\n";
  } else {
    out << path << "\tok\n";
    if (options.structs) StructPrinter(out).walk_file(tree);
    if (options.tree) out << syntax::tree_dump(tree);
  }
  if (options.tokens) print_tokens(*text, options.edition.value_or(syntax::Edition::e2021), out);
  return !error;
}

struct Run {
  const Options* options;
  int status = 0;  // 1 when some file fails, 2 when the output cannot be written
};

void* run_all(void* argument) {
  Run& run = *static_cast<Run*>(argument);
  std::ostringstream buffer;
  auto check_and_flush = [&](const std::string& path) {
    if (!check_one(path, *run.options, buffer)) run.status = 1;
    std::cout << buffer.str() << std::flush;
    buffer.str("");
  };
  for (const std::string& path : run.options->paths) check_and_flush(path);
  if (run.options->paths_on_stdin) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty()) check_and_flush(line);
    }
  }
  if (!std::cout) run.status = 2;
  return nullptr;
}

// Runs the whole check on a thread whose stack is big enough for the parser.
int run_on_big_stack(Run& run) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, parse_stack_bytes);
  pthread_t thread;
  const int failure = pthread_create(&thread, &attributes, run_all, &run);
  pthread_attr_destroy(&attributes);
  if (failure != 0) {
    std::cerr << "syntax_check: cannot start the parsing thread: " << std::strerror(failure)
              << "\n";
    return 2;
  }
  pthread_join(thread, nullptr);
  return run.status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_arguments(argc, argv, options)) return 2;
  Run run{&options};
  return run_on_big_stack(run);
}
