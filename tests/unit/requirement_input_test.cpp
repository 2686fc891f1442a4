// The input rules of the requirement save, applied to requests directly.
#include "app/requirement_input.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vantrel::app {
namespace {

const std::string kNameRule = "需求名称不能为空，且不能超过 200 个字符";
const std::string kSectionTagRule = "专项标签不能为空，且不能超过 80 个字符";
const std::string kRequirementTagRule = "需求标签不能为空，且不能超过 80 个字符";

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

Section defaultSection(std::string html = "<p>正文</p>") {
  Section s;
  s.is_default = true;
  s.content_html = std::move(html);
  return s;
}

Section special(std::string tag, std::string html = "<p>专项</p>") {
  Section s;
  s.tag = std::move(tag);
  s.content_html = std::move(html);
  return s;
}

Section summary(std::string tag = "", std::string html = "<p>摘要内容</p>") {
  Section s = special(std::move(tag), std::move(html));
  s.is_summary = true;
  return s;
}

std::vector<int64_t> ids(size_t n, int64_t first = 1) {
  std::vector<int64_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(first + static_cast<int64_t>(i));
  return out;
}

// The smallest request that passes every rule.
SaveRequest validRequest() {
  SaveRequest r;
  r.name = "时间同步精度";
  r.status = "active";
  r.registered_on = "2025-03-01";
  r.sections = {defaultSection()};
  return r;
}

class RequirementInputTest : public ::testing::Test {
 protected:
  Result<NormalizedSave> run(const SaveRequest& r, int64_t maxDocuments = 20) {
    return validateSave(r, SaveLimits{maxDocuments}, sanitizer_);
  }
  // "ok" or "<status> <code> <message>".
  static std::string outcome(const Result<NormalizedSave>& r) {
    if (r) return "ok";
    return std::to_string(r.error().status()) + " " + r.error().code() + " " + r.error().message();
  }

  struct Case {
    std::string what;
    std::function<void(SaveRequest&)> change;
    std::string expected;  // "ok" or the refusal message
  };
  void check(const std::vector<Case>& cases, int64_t maxDocuments = 20) {
    for (const auto& c : cases) {
      SaveRequest r = validRequest();
      c.change(r);
      std::string expected = c.expected == "ok" ? "ok" : "422 validation " + c.expected;
      EXPECT_EQ(outcome(run(r, maxDocuments)), expected) << c.what;
    }
  }

  // Tags of the normalised sections, with "S" for the summary and "D" for the default section.
  static std::string layout(const NormalizedSave& n) {
    std::string out;
    for (const auto& s : n.sections) {
      if (!out.empty()) out += ",";
      out += s.is_summary ? "S:" + s.tag : s.is_default ? "D:" + s.tag : s.tag;
    }
    return out;
  }

  richtext::Sanitizer sanitizer_{richtext::descriptionPolicy()};
};

TEST_F(RequirementInputTest, FirstFailingRuleWins) {
  check({
      {"valid", [](SaveRequest&) {}, "ok"},
      {"name before status",
       [](SaveRequest& r) {
         r.name = " ";
         r.status = "x";
       },
       kNameRule},
      {"status before date",
       [](SaveRequest& r) {
         r.status = "x";
         r.registered_on = "x";
       },
       "请选择生效或失效"},
      {"date before sections",
       [](SaveRequest& r) {
         r.registered_on = "x";
         r.sections.clear();
       },
       "登记日期不正确"},
      {"an earlier empty section before a later oversized one",
       [](SaveRequest& r) {
         r.sections = {special("A", "<p> </p>"),
                       defaultSection("<p>" + repeat("a", 1 << 20) + "</p>")};
       },
       "摘要、默认描述和专项描述均不能为空"},
      {"section rules before the default count",
       [](SaveRequest& r) {
         r.sections = {defaultSection(), defaultSection(), special("")};
       },
       kSectionTagRule},
      {"default count before tags",
       [](SaveRequest& r) {
         r.sections = {special("A")};
         r.tags = std::vector<std::string>(51, "t");
       },
       "必须且只能有一个默认描述"},
      {"tag count before tag texts",
       [](SaveRequest& r) { r.tags = std::vector<std::string>(51, " "); }, "需求标签最多 50 个"},
      {"tags before ID counts",
       [](SaveRequest& r) {
         r.tags = {""};
         r.platform_ids = ids(201);
       },
       kRequirementTagRule},
      {"ID count before ID values",
       [](SaveRequest& r) {
         r.platform_ids = ids(200);
         r.model_ids = std::vector<int64_t>(201, 0);
       },
       "平台和机型分别最多选择 200 项"},
      {"ID values before the document limit",
       [](SaveRequest& r) {
         r.document_ids = ids(30);
         r.document_ids->push_back(0);
       },
       "关联 ID 必须大于 0"},
      {"document limit before scopes",
       [](SaveRequest& r) {
         r.document_ids = ids(21);
         r.platform_scope = "bad";
       },
       "每条需求最多关联 20 份文档"},
      {"platform scope before model scope",
       [](SaveRequest& r) {
         r.platform_scope = "bad";
         r.model_scope = "selected";
       },
       "支持范围不正确"},
  });
}

TEST_F(RequirementInputTest, NameStatusAndDate) {
  std::vector<Case> cases = {
      {"200 characters in blanks",
       [](SaveRequest& r) { r.name = " \u3000" + repeat("名", 200) + "\t "; }, "ok"},
      {"201 characters", [](SaveRequest& r) { r.name = repeat("名", 201); }, kNameRule},
      {"blank name", [](SaveRequest& r) { r.name = "\u3000 \n"; }, kNameRule},
      {"inactive", [](SaveRequest& r) { r.status = "inactive"; }, "ok"},
      {"status in capitals", [](SaveRequest& r) { r.status = "Active"; }, "请选择生效或失效"},
      {"status with blank", [](SaveRequest& r) { r.status = "active "; }, "请选择生效或失效"},
      {"no status", [](SaveRequest& r) { r.status = ""; }, "请选择生效或失效"},
  };
  struct Date {
    std::string value;
    bool valid;
  };
  const Date dates[] = {
      {"2024-02-29", true},      {"2025-02-29", false},
      {"2000-02-29", true},      {"1900-02-29", false},
      {"2025-02-28", true},      {"2025-04-30", true},
      {"2025-04-31", false},     {"2025-12-31", true},
      {"2025-01-32", false},     {"2025-01-00", false},
      {"2025-00-10", false},     {"2025-13-01", false},
      {"2025-2-01", false},      {"2025-02-1", false},
      {"2025-2-1", false},       {"25-02-01", false},
      {"2025/02/01", false},     {" 2025-02-01", false},
      {"2025-02-01 ", false},    {"", false},
      {"２０２５-02-01", false}, {"2025-02-01T00:00:00Z", false},
      {"+025-02-01", false},     {"0004-02-29", true},
  };
  for (const auto& d : dates) {
    cases.push_back({"date " + d.value, [v = d.value](SaveRequest& r) { r.registered_on = v; },
                     d.valid ? "ok" : "登记日期不正确"});
  }
  check(cases);

  SaveRequest r = validRequest();
  r.name = "  名称  ";
  auto n = run(r);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->name, "名称");
  EXPECT_EQ(n->registered_on, "2025-03-01");
}

TEST_F(RequirementInputTest, SectionCountAndContent) {
  check({
      {"no sections", [](SaveRequest& r) { r.sections.clear(); },
       "需要默认描述，描述子项最多 100 项"},
      {"100 sections",
       [](SaveRequest& r) {
         for (int i = 1; i < 100; ++i) r.sections.push_back(special("T" + std::to_string(i)));
       },
       "ok"},
      {"101 sections",
       [](SaveRequest& r) {
         for (int i = 1; i < 101; ++i) r.sections.push_back(special("T" + std::to_string(i)));
       },
       "需要默认描述，描述子项最多 100 项"},
      {"HTML of exactly 1 MiB",
       [](SaveRequest& r) {
         r.sections[0].content_html = "<p>" + repeat("a", (1 << 20) - 7) + "</p>";
       },
       "ok"},
      {"HTML one byte over 1 MiB, however little text survives",
       [](SaveRequest& r) {
         r.sections[0].content_html = "<p>a</p><!--" + repeat("x", 1 << 20) + "-->";
       },
       "单个描述内容过长"},
  });
  const std::string empty = "摘要、默认描述和专项描述均不能为空";
  struct Html {
    std::string html;
    bool meaningful;
  };
  const Html htmls[] = {
      {"", false},
      {"<p>&nbsp;</p>", false},
      {"<p>\u00a0</p>", false},
      {"<ul><li></li></ul>", false},
      {"<ol><li> </li><li><br></li></ol>", false},
      {"<p>\u200b\u00ad\ufeff</p>", false},
      {"<p>•</p>", false},
      {"<script>alert(1)</script><style>p{}</style>", false},
      {"<img src=\"https://e.example/x.png\">", false},
      {"<p>a</p>", true},
      {"x", true},
      {"<ul><li>-</li></ul>", true},
      {"<div><span>内容</span></div>", true},
  };
  std::vector<Case> cases;
  for (const auto& h : htmls) {
    cases.push_back({"default section " + h.html,
                     [v = h.html](SaveRequest& r) { r.sections[0].content_html = v; },
                     h.meaningful ? "ok" : empty});
    cases.push_back({"special section " + h.html,
                     [v = h.html](SaveRequest& r) { r.sections.push_back(special("T", v)); },
                     h.meaningful ? "ok" : empty});
  }
  check(cases);
}

TEST_F(RequirementInputTest, SanitisedHtmlAndDerivedText) {
  SaveRequest r = validRequest();
  r.sections[0].content_html =
      "<p onclick=\"steal()\">hi<script>bad()</script></p><a href=\"javascript:alert(1)\">k</a>"
      "<a href=\"https://e.example/x?a=1&amp;b=2\" title=\"t\">e</a>";
  r.sections[0].content_text = "sent by the client";
  auto n = run(r);
  ASSERT_TRUE(n) << n.error().message();
  const std::string& html = n->sections[0].content_html;
  for (const char* gone : {"onclick", "steal", "script", "bad()", "javascript", "title"}) {
    EXPECT_EQ(html.find(gone), std::string::npos) << gone << " in " << html;
  }
  EXPECT_EQ(html.find("<p>hi</p>k<a "), 0u) << html;
  EXPECT_NE(html.find("rel=\"nofollow\""), std::string::npos) << html;
  EXPECT_NE(html.find("https://e.example/x?a=1&amp;b=2"), std::string::npos) << html;
  EXPECT_EQ(n->sections[0].content_text, "hi\nke");

  r.sections[0].content_html = "<h2> 标题 </h2><ul><li>一</li><li>二</li></ul><p>a &lt; b</p>";
  n = run(r);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->sections[0].content_text, "标题\n• 一\n• 二\na < b");
}

TEST_F(RequirementInputTest, SummaryRules) {
  const std::string dupTag = "同一需求中的专项标签不能重复";
  check({
      {"summary by flag, no tag", [](SaveRequest& r) { r.sections.push_back(summary()); }, "ok"},
      {"summary by flag with its own tag",
       [](SaveRequest& r) { r.sections.push_back(summary("摘要")); }, "ok"},
      {"summary by flag with another tag",
       [](SaveRequest& r) { r.sections.push_back(summary("概述")); }, "摘要的标签固定为摘要"},
      {"default marked as summary", [](SaveRequest& r) { r.sections[0].is_summary = true; },
       "摘要不能同时是默认描述"},
      {"two summaries by flag",
       [](SaveRequest& r) {
         r.sections.insert(r.sections.end(), {summary(), summary()});
       },
       "每条需求只能有一份摘要"},
      {"summary by flag and one by tag",
       [](SaveRequest& r) {
         r.sections.insert(r.sections.end(), {summary(), special(" 摘要")});
       },
       "每条需求只能有一份摘要"},
      {"special tags differing in case and a trailing blank",
       [](SaveRequest& r) {
         r.sections.insert(r.sections.end(), {special("Interface"), special("interface ")});
       },
       dupTag},
      {"special tags differing in width and spacing",
       [](SaveRequest& r) {
         r.sections.insert(r.sections.end(), {special("Ａ  B"), special("a b")});
       },
       dupTag},
      {"a blank between words is significant",
       [](SaveRequest& r) {
         r.sections.insert(r.sections.end(), {special("A B"), special("AB")});
       },
       "ok"},
      {"special tag blank", [](SaveRequest& r) { r.sections.push_back(special(" \u3000")); },
       kSectionTagRule},
      {"special tag of 80", [](SaveRequest& r) { r.sections.push_back(special(repeat("签", 80))); },
       "ok"},
      {"special tag of 81", [](SaveRequest& r) { r.sections.push_back(special(repeat("签", 81))); },
       kSectionTagRule},
      {"two defaults", [](SaveRequest& r) { r.sections.push_back(defaultSection()); },
       "必须且只能有一个默认描述"},
      {"no default",
       [](SaveRequest& r) {
         r.sections = {special("A"), summary()};
       },
       "必须且只能有一个默认描述"},
  });

  struct Layout {
    std::string what;
    std::vector<Section> sections;
    std::string expected;
  };
  Section taggedDefault = defaultSection();
  taggedDefault.tag = "摘要";
  const Layout layouts[] = {
      {"A, default, B, summary",
       {special("A"), defaultSection(), special("B"), summary()},
       "S:摘要,D:,A,B"},
      {"tag \" 摘要 \" makes a summary", {defaultSection(), special(" 摘要 ")}, "S:摘要,D:"},
      {"special tags are trimmed",
       {special(" B "), defaultSection(), special("A\u3000")},
       "D:,B,A"},
      {"a default's tag is dropped, even the reserved one", {taggedDefault}, "D:"},
  };
  for (const auto& l : layouts) {
    SaveRequest r = validRequest();
    r.sections = l.sections;
    auto n = run(r);
    ASSERT_TRUE(n) << l.what << ": " << n.error().message();
    EXPECT_EQ(layout(*n), l.expected) << l.what;
  }
}

TEST_F(RequirementInputTest, RequirementTags) {
  check({
      {"50 tags", [](SaveRequest& r) { r.tags = std::vector<std::string>(50, "t"); }, "ok"},
      {"51 tags", [](SaveRequest& r) { r.tags = std::vector<std::string>(51, "t"); },
       "需求标签最多 50 个"},
      {"blank tag",
       [](SaveRequest& r) {
         r.tags = {"a", "\u3000"};
       },
       kRequirementTagRule},
      {"tag of 80 in blanks", [](SaveRequest& r) { r.tags = {" " + repeat("标", 80) + " "}; },
       "ok"},
      {"tag of 81", [](SaveRequest& r) { r.tags = {repeat("标", 81)}; }, kRequirementTagRule},
  });
  SaveRequest r = validRequest();
  r.tags = {" Wi-Fi ", "wi-fi", "Wi-Fi"};
  auto n = run(r);
  ASSERT_TRUE(n);
  // Trimmed, not merged: repeats collapse when they are linked.
  EXPECT_EQ(n->tags, (std::vector<std::string>{"Wi-Fi", "wi-fi", "Wi-Fi"}));
}

TEST_F(RequirementInputTest, IdListsAndDocumentLimit) {
  check({
      {"200 platforms and 200 models",
       [](SaveRequest& r) {
         r.platform_ids = ids(200);
         r.model_ids = ids(200);
       },
       "ok"},
      {"201 platforms with repeats",
       [](SaveRequest& r) {
         r.platform_ids = ids(200);
         r.platform_ids->push_back(1);
       },
       "平台和机型分别最多选择 200 项"},
      {"201 models", [](SaveRequest& r) { r.model_ids = ids(201); },
       "平台和机型分别最多选择 200 项"},
      {"201 documents are not capped at 200 but by the document limit",
       [](SaveRequest& r) { r.document_ids = std::vector<int64_t>(201, 7); }, "ok"},
      {"platform 0",
       [](SaveRequest& r) {
         r.platform_ids = {{2, 0}};
       },
       "关联 ID 必须大于 0"},
      {"negative model", [](SaveRequest& r) { r.model_ids = {{-5}}; }, "关联 ID 必须大于 0"},
      {"document 0", [](SaveRequest& r) { r.document_ids = {{0}}; }, "关联 ID 必须大于 0"},
      {"21 documents with one repeat",
       [](SaveRequest& r) {
         r.document_ids = ids(20);
         r.document_ids->push_back(20);
       },
       "ok"},
      {"21 distinct documents", [](SaveRequest& r) { r.document_ids = ids(21); },
       "每条需求最多关联 20 份文档"},
  });
  check(
      {
          {"3 documents, limit 3", [](SaveRequest& r) { r.document_ids = ids(3); }, "ok"},
          {"4 documents, limit 3", [](SaveRequest& r) { r.document_ids = ids(4); },
           "每条需求最多关联 3 份文档"},
      },
      3);

  SaveRequest r = validRequest();
  r.platform_ids = {{3, 3, 5}};
  r.model_ids = {{9, 8, 9, 7, 8}};
  r.document_ids = {{5, 2, 5, 1}};
  auto n = run(r);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->platform_ids, (std::vector<int64_t>{3, 5}));
  EXPECT_EQ(n->platform_scope, "selected");
  EXPECT_EQ(n->model_ids, (std::vector<int64_t>{9, 8, 7}));
  EXPECT_EQ(n->document_ids, (std::vector<int64_t>{5, 2, 1}));
}

TEST_F(RequirementInputTest, ScopeResolution) {
  struct Case {
    std::string scope;
    std::vector<int64_t> ids;
    std::string expected;  // resolved scope or the refusal message
  };
  const std::string withIDs = "所有或未指定范围不能同时选择具体平台/机型";
  const Case cases[] = {
      {"", {}, "all"},
      {"", {4}, "selected"},
      {"all", {}, "all"},
      {"all", {4}, withIDs},
      {"unspecified", {}, "unspecified"},
      {"unspecified", {4}, withIDs},
      {"selected", {4, 5}, "selected"},
      {"selected", {}, "指定范围至少选择一个平台/机型"},
      {"ALL", {}, "支持范围不正确"},
      {" all", {}, "支持范围不正确"},
      {"none", {4}, "支持范围不正确"},
  };
  for (const auto& c : cases) {
    auto r = supportScope(c.scope, c.ids);
    EXPECT_EQ(r ? *r : r.error().message(), c.expected) << "[" << c.scope << "] " << c.ids.size();
    if (!r) {
      EXPECT_EQ(r.error().status(), 422);
    }
  }

  check({
      {"model scope all with one model",
       [](SaveRequest& r) {
         r.model_scope = "all";
         r.model_ids = {{4}};
       },
       withIDs},
      {"platform scope resolved from repeats only",
       [](SaveRequest& r) {
         r.platform_scope = "selected";
         r.platform_ids = {{6, 6}};
       },
       "ok"},
      {"an empty list is no selection",
       [](SaveRequest& r) {
         r.model_scope = "selected";
         r.model_ids = std::vector<int64_t>{};
       },
       "指定范围至少选择一个平台/机型"},
  });

  SaveRequest r = validRequest();
  r.model_scope = "unspecified";
  auto n = run(r);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->platform_scope, "all");
  EXPECT_EQ(n->model_scope, "unspecified");
  EXPECT_TRUE(n->platform_ids.empty());
}

TEST_F(RequirementInputTest, KeysForTheTransactionPassThrough) {
  SaveRequest r = validRequest();
  r.submission_key = " key ";
  r.version = 4;
  r.domain_id = 2;
  r.type_id = 3;
  r.sections[0].id = 17;
  auto n = run(r);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->submission_key, " key ");  // used as sent
  EXPECT_EQ(n->version, 4);
  EXPECT_EQ(n->domain_id, 2);
  EXPECT_EQ(n->type_id, 3);
  EXPECT_EQ(n->sections[0].id, 17);
}

TEST(SaveRequestRecord, DecodingKeepsAbsentAndEmptyListsApart) {
  auto decode = [](std::string_view body) {
    SaveRequest r;
    EXPECT_TRUE(json::read(boost::json::parse(body), r)) << body;
    return r;
  };
  EXPECT_FALSE(decode("{}").platform_ids.has_value());
  EXPECT_FALSE(decode("{\"model_ids\":null}").model_ids.has_value());
  EXPECT_TRUE(decode("{\"document_ids\":[]}").document_ids.has_value());
  auto r = decode(
      "{\"Name\":\"n\",\"sections\":[{\"is_default\":true,\"content_html\":\"x\",\"id\":3}],"
      "\"platform_ids\":[1,2]}");
  EXPECT_EQ(r.name, "n");
  ASSERT_EQ(r.sections.size(), 1u);
  EXPECT_EQ(r.sections[0].id, 3);
  EXPECT_EQ(r.platform_ids, (std::optional<std::vector<int64_t>>{{1, 2}}));

  SaveRequest unused;
  EXPECT_FALSE(json::read(boost::json::parse("{\"extra\":1}"), unused));
  EXPECT_FALSE(json::read(boost::json::parse("{\"sections\":[{\"title\":\"x\"}]}"), unused));
  EXPECT_FALSE(json::read(boost::json::parse("{\"platform_ids\":[1.5]}"), unused));
}

}  // namespace
}  // namespace vantrel::app
