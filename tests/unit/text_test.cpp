/*
 * Checks that text is brought to one comparable form, trimmed, counted, repaired and case-folded
 * by code point, that a field's length rule follows the same count, and that SHA-256 digests match
 * published values. The tests share no state; table rows go straight to the function under test.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "app/api_frame.h"

using namespace vantrel;

TEST(Normalized, FoldsWidthCaseAndSpacing) {
  struct Case {
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      {"  Alpha   Beta  ", "alpha beta"},
      {"Alpha\u3000Beta", "alpha beta"},                      // ideographic space between words
      {"\uFF21\uFF4C\uFF50\uFF48\uFF41 beta", "alpha beta"},  // full-width Latin letters
      {"\tA\u00A0\u2003B\n", "a b"},  // no-break and em spaces, tab, line feed
      {"\u2460", "1"},                // circled digit: compatibility form
      {"ÅNGSTRÖM", "ångström"},
      {"系统 基础", "系统 基础"},
      {"", ""},
      {" \u3000 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::normalized(c.input), c.want) << c.input;
  // Both sides are normalized, so full-width letters and an ideographic space must give the same
  // result as plain ASCII.
  EXPECT_EQ(text::normalized("Ｐｌａｔｆｏｒｍ　Ａ"), text::normalized("platform a"));
}

TEST(Text, TrimAndCountWorkOnCodePoints) {
  EXPECT_EQ(text::trimSpace("\u3000 需求 \u00A0"), "需求");
  EXPECT_EQ(text::trimSpace("\xff "), "\xff");  // an invalid byte is not white space
  EXPECT_EQ(text::runeCount("需求a"), 3u);
  EXPECT_EQ(text::runeCount("\xff\xfe"), 2u);  // each invalid byte counts once
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // b would join the escape.
  EXPECT_EQ(text::repairUtf8("a\xff"
                             "b"),
            "a\uFFFD"
            "b");
  EXPECT_TRUE(text::equalFold("Code", "cODE"));
  EXPECT_TRUE(text::equalFold("\u212A", "k"));  // Kelvin sign folds to k
  EXPECT_FALSE(text::equalFold("code", "codes"));
}

TEST(ValidateText, LimitIsInCodePointsAndBlankFails) {
  std::string ok, tooLong;
  // This character takes three bytes in UTF-8, so 200 of them are 600 bytes: a limit counted in
  // bytes would refuse a valid value.
  for (int i = 0; i < 200; ++i) ok += "需";
  tooLong = ok + "需";
  struct Case {
    std::string value;
    bool valid;
  };
  const Case cases[] = {
      {ok, true}, {tooLong, false}, {"   ", false}, {"\u3000\t", false}, {"", false}, {" x ", true},
  };
  for (const auto& c : cases) {
    auto st = app::validateText(c.value, 200, "需求名称");
    EXPECT_EQ(st.ok(), c.valid) << c.value;
    if (!st.ok()) {
      EXPECT_EQ(st.error().status(), 422);
      EXPECT_EQ(st.error().code(), "validation");
      EXPECT_EQ(st.error().message(), "需求名称不能为空，且不能超过 200 个字符");
    }
  }
}

#include "base/digest.h"

TEST(Digest, Sha256Hex) {
  EXPECT_EQ(crypto::sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Feeding "ab" and then "c" must give the digest of "abc", so state carries over between
  // updates.
  crypto::Sha256 pieces;
  pieces.update("ab");
  pieces.update("c");
  EXPECT_EQ(pieces.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
