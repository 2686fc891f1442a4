#include "base/text_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/sequence_match.h"
#include "base/text.h"
#include "base/text_tokens.h"

using namespace vantrel;
using text::DiffSegment;

namespace {

std::string show(const std::vector<DiffSegment>& segments) {
  std::string out;
  for (const auto& s : segments) out += "[" + s.op + " \"" + s.text + "\"]";
  return out;
}

// The promise of the header, for any two texts.
void expectSpellsBoth(std::string_view before, std::string_view after,
                      const std::vector<DiffSegment>& segments) {
  std::string old, now;
  for (size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    ASSERT_FALSE(s.text.empty()) << show(segments);
    ASSERT_TRUE(s.op == "kept" || s.op == "deleted" || s.op == "inserted") << s.op;
    if (i > 0) {
      ASSERT_NE(s.op, segments[i - 1].op) << show(segments);
      ASSERT_FALSE(s.op == "deleted" && segments[i - 1].op == "inserted") << show(segments);
    }
    if (s.op != "inserted") old += s.text;
    if (s.op != "deleted") now += s.text;
  }
  ASSERT_EQ(old, before);
  ASSERT_EQ(now, after);
}

// The length of a longest common subsequence, by the textbook table.
size_t commonLength(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

}  // namespace

TEST(DiffTokens, SplitsByScript) {
  struct Case {
    const char* input;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {"the service shall", {"the", " ", "service", " ", "shall"}},
      {"需求ab12文档", {"需", "求", "ab12", "文", "档"}},
      {"時々カタカナ", {"時", "々", "カ", "タ", "カ", "ナ"}},
      {"한국어 문서", {"한", "국", "어", " ", "문", "서"}},
      {"Привет, мир", {"Привет", ",", " ", "мир"}},
      {"你好，世界。", {"你", "好", "，", "世", "界", "。"}},
      {"Ｈｅｌｌｏ，Ｗ", {"Ｈｅｌｌｏ", "，", "Ｗ"}},  // full-width letters make a word
      {"你\u3000好", {"你", "\u3000", "好"}},          // ideographic space
      {"cafe\u0301!", {"cafe\u0301", "!"}},            // a combining mark stays in its word
      {"\u0301x", {"\u0301x"}},                        // ... or starts one
      {"👍🏽ok", {"👍", "🏽", "ok"}},
      {"a \n b", {"a", " \n", " ", "b"}},  // white space ends after a line feed
      {"\n\n", {"\n", "\n"}},
      {"x\xff\xfey", {"x", "\xff", "\xfe", "y"}},  // each invalid byte alone
      {"don't", {"don", "'", "t"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(text::diffTokens(c.input), c.want) << c.input;
}

TEST(DiffText, SmallCases) {
  struct Case {
    const char* before;
    const char* after;
    std::vector<DiffSegment> want;
  };
  const Case cases[] = {
      {"", "", {}},
      {"需求文本 same", "需求文本 same", {{"kept", "需求文本 same"}}},
      {"", "abc 你好", {{"inserted", "abc 你好"}}},
      {"abc 你好", "", {{"deleted", "abc 你好"}}},
      // Chinese by character.
      {"系统响应时间",
       "系统处理时间",
       {{"kept", "系统"}, {"deleted", "响应"}, {"inserted", "处理"}, {"kept", "时间"}}},
      // Latin by word: a changed word is replaced whole, never partly kept.
      {"the service shall respond",
       "the service must respond",
       {{"kept", "the service "},
        {"deleted", "shall"},
        {"inserted", "must"},
        {"kept", " respond"}}},
      {"respond", "responds", {{"deleted", "respond"}, {"inserted", "responds"}}},
      {"abc def", "abc xyz def", {{"kept", "abc "}, {"inserted", "xyz "}, {"kept", "def"}}},
      // A short stretch kept between two changes is folded into them; a longer one stays.
      {"quick brown fox",
       "slow red dog",
       {{"deleted", "quick brown fox"}, {"inserted", "slow red dog"}}},
      {"甲的乙", "丙的丁", {{"deleted", "甲的乙"}, {"inserted", "丙的丁"}}},
      {"the service shall respond within 100 ms",
       "the service must respond within 50 ms",
       {{"kept", "the service "},
        {"deleted", "shall"},
        {"inserted", "must"},
        {"kept", " respond within "},
        {"deleted", "100"},
        {"inserted", "50"},
        {"kept", " ms"}}},
      {"a b c d",
       "a x c y",
       {{"kept", "a "},
        {"deleted", "b"},
        {"inserted", "x"},
        {"kept", " c "},
        {"deleted", "d"},
        {"inserted", "y"}}},
      // Mixed.
      {"支持CAN总线",
       "支持LIN总线",
       {{"kept", "支持"}, {"deleted", "CAN"}, {"inserted", "LIN"}, {"kept", "总线"}}},
      {"你好，世界",
       "你好。世界",
       {{"kept", "你好"}, {"deleted", "，"}, {"inserted", "。"}, {"kept", "世界"}}},
      {"ok 👍", "ok 👎", {{"kept", "ok "}, {"deleted", "👍"}, {"inserted", "👎"}}},
      {"안녕하세요",
       "안녕하십니까",
       {{"kept", "안녕하"}, {"deleted", "세요"}, {"inserted", "십니까"}}},
      // Lines: only the changed line is compared token by token.
      {"第一段\nsecond line\n第三段",
       "第一段\nsecond row\n第三段",
       {{"kept", "第一段\nsecond "},
        {"deleted", "line"},
        {"inserted", "row"},
        {"kept", "\n第三段"}}},
      {"a\nb", "a\nb\nc", {{"kept", "a\nb"}, {"inserted", "\nc"}}},
      {"旧段落\n保留", "保留", {{"deleted", "旧段落\n"}, {"kept", "保留"}}},
      // Characters sharing their leading bytes are still whole characters.
      {"中", "丫", {{"deleted", "中"}, {"inserted", "丫"}}},
      {"e\u0301", "e", {{"deleted", "e\u0301"}, {"inserted", "e"}}},
      {"a\xff"
       "b",
       "a\xfe"
       "b",
       {{"kept", "a"}, {"deleted", "\xff"}, {"inserted", "\xfe"}, {"kept", "b"}}},
  };
  for (const auto& c : cases) {
    const auto got = text::diffText(c.before, c.after);
    EXPECT_EQ(show(got), show(c.want)) << c.before << " -> " << c.after;
    expectSpellsBoth(c.before, c.after, got);
  }
}

// Random texts mixing Chinese, Japanese, Latin words, emoji, white space, line feeds and
// invalid bytes, each edited a little or a lot.
TEST(DiffText, SpellsBothTextsForRandomEdits) {
  const std::vector<std::string> pieces = {
      "需", "求",  "的",      "系统",  "平台", "カ",      "ナ",   "한",   "，",
      "。", "the", "service", "shall", "CAN",  "v2",      "👍",    "🏽", " ",
      "  ", "\n",  "\u3000",  "\t",    "é",    "e\u0301", "\xff", "!",
  };
  std::mt19937 rng(20261218);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  auto randomText = [&](size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back(pieces[pick(pieces.size())]);
    return out;
  };
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& p : v) s += p;
    return s;
  };
  for (int round = 0; round < 2000; ++round) {
    auto words = randomText(pick(60));
    auto edited = words;
    const size_t edits = pick(round % 10 == 0 ? 60 : 6);
    for (size_t e = 0; e < edits; ++e) {
      const size_t at = edited.empty() ? 0 : pick(edited.size() + 1);
      switch (pick(3)) {
        case 0:
          edited.insert(edited.begin() + static_cast<long>(at), pieces[pick(pieces.size())]);
          break;
        case 1:
          if (at < edited.size()) edited.erase(edited.begin() + static_cast<long>(at));
          break;
        default:
          if (at < edited.size()) edited[at] = pieces[pick(pieces.size())];
          break;
      }
    }
    const std::string before = join(words);
    const std::string after = join(edited);
    const auto segments = text::diffText(before, after);
    expectSpellsBoth(before, after, segments);
    if (HasFatalFailure()) return;
  }
}

// Two long unrelated texts would take seconds to compare token by token: the block is
// reported as replaced whole, around the lines the two share.
TEST(DiffText, CostlyBlockIsReplacedWhole) {
  std::mt19937 rng(7);
  const std::string alphabet[] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛"};
  auto noise = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % 8];
    return s;
  };
  const std::string a = noise(60000), b = noise(60000);
  const std::string before = "开头\n" + a + "\n结尾";
  const std::string after = "开头\n" + b + "\n结尾";
  const auto segments = text::diffText(before, after);
  expectSpellsBoth(before, after, segments);
  const std::vector<DiffSegment> want = {
      {"kept", "开头\n"}, {"deleted", a}, {"inserted", b}, {"kept", "\n结尾"}};
  EXPECT_TRUE(segments == want) << segments.size() << " segments";
}

// Paragraphs moved or rewritten among many unchanged ones: only they differ.
TEST(DiffText, LongTextWithFewChangedLines) {
  std::string before, after;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "第" + std::to_string(i) + "段 paragraph " + std::to_string(i);
    before += line + "\n";
    after +=
        (i % 1000 == 500 ? "第" + std::to_string(i) + "段 changed " + std::to_string(i) : line) +
        "\n";
  }
  const auto segments = text::diffText(before, after);
  expectSpellsBoth(before, after, segments);
  size_t changed = 0;
  for (const auto& s : segments) {
    if (s.op == "deleted") {
      ++changed;
      EXPECT_EQ(s.text, "paragraph");
    }
  }
  EXPECT_EQ(changed, 5u);
}

// The search keeps as many elements as can be kept, in order, whatever the budget leaves it.
TEST(LongestCommonSubsequence, KeepsAsMuchAsTheTextbookTable) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    const uint32_t alphabet = 1 + rng() % 6;
    std::vector<uint32_t> a(rng() % 40), b(rng() % 40);
    for (auto& x : a) x = rng() % alphabet;
    for (auto& x : b) x = rng() % alphabet;
    text::MatchBudget budget{1'000'000};
    const auto pairs = text::longestCommonSubsequence(a, b, 100, budget);
    ASSERT_TRUE(pairs.has_value());
    ASSERT_EQ(pairs->size(), commonLength(a, b));
    for (size_t i = 0; i < pairs->size(); ++i) {
      const auto& p = (*pairs)[i];
      ASSERT_EQ(a[p.before], b[p.after]);
      if (i > 0) {
        ASSERT_LT((*pairs)[i - 1].before, p.before);
        ASSERT_LT((*pairs)[i - 1].after, p.after);
      }
    }
  }
  // Beyond the edits allowed, or the budget, the search gives up; 9, which only one side
  // has, costs no edit of the search.
  const std::vector<uint32_t> a = {1, 2, 3, 4, 5, 6}, b = {4, 5, 6, 9, 1, 2, 3};
  text::MatchBudget plenty{1'000'000};
  EXPECT_FALSE(text::longestCommonSubsequence(a, b, 5, plenty).has_value());
  EXPECT_EQ(text::longestCommonSubsequence(a, b, 6, plenty)->size(), 3u);
  text::MatchBudget little{3};
  EXPECT_FALSE(text::longestCommonSubsequence(a, b, 6, little).has_value());
}
