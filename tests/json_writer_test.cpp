/*
 * Compares JsonWriter's output byte for byte and parses it back with JsonReader, whose refusals
 * and escape decoding the last test checks because the round trips lean on them.
 */
#include "program/json_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "json_reader.h"

namespace {

TEST(JsonWriter, EscapesWhatJsonRequiresAndReadsBackTheSameText) {
  struct Case {
    // The explicit length 17 in the last case carries the text past its embedded NUL; built from
    // the bare literal, the string would end after "nul ".
    std::string text, written;
  } cases[] = {
      {"plain `x` é ü", "\"plain `x` é ü\""},
      {"quote \" backslash \\ slash /", "\"quote \\\" backslash \\\\ slash /\""},
      {"\tline\r\n\b\f", "\"\\tline\\r\\n\\b\\f\""},
      {std::string("nul \0 esc \x1b del \x7f", 17), "\"nul \\u0000 esc \\u001b del \x7f\""},
  };
  for (const Case& c : cases) {
    JsonWriter out;
    out.string(c.text);
    EXPECT_EQ(out.text(), c.written);
    std::optional<Json> back = JsonReader::parse(out.text());
    ASSERT_TRUE(back) << out.text();
    EXPECT_EQ(back->string, c.text);
  }
}

TEST(JsonWriter, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  JsonWriter out;
  // Neither byte forms a character here, and each gets its own U+FFFD, EF BF BD in UTF-8, so two
  // bad bytes become six.
  out.string("crates/caf\xE9\xFF.rs");
  EXPECT_EQ(out.text(), "\"crates/caf\xEF\xBF\xBD\xEF\xBF\xBD.rs\"");
}

TEST(JsonWriter, NestsWithCommasBetweenMembersOnly) {
  JsonWriter out;
  out.begin_object().key("a").number(1).key("b").begin_array();
  out.begin_object().end_object().null().boolean(true).boolean(false).string("s");
  out.end_array().key("c").begin_array().end_array().end_object();
  EXPECT_EQ(out.text(), R"({"a":1,"b":[{},null,true,false,"s"],"c":[]})");
  std::optional<Json> back = JsonReader::parse(out.text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->keys(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ((*back)["b"].array.size(), 5u);
}

TEST(JsonReader, RefusesWhatIsNotOneJsonValue) {
  for (const char* text : {"", "{", R"({"a":1,})", "[1 2]", R"("tab	in")", R"("\ud800")",
                           "{} {}", "nul", R"({"a"})", "01x"}) {
    EXPECT_FALSE(JsonReader::parse(text)) << text;
  }
  std::optional<Json> pair = JsonReader::parse(R"( "\u00e9\ud83d\ude00" )");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->string, "é\xF0\x9F\x98\x80");
}

}  // namespace
