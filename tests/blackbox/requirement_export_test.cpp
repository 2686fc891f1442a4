// The requirement workbook over HTTP: selection, limits and every sheet's cells, read back by
// opening the workbook as a ZIP archive and reading its sheet XML.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/process.h"
#include "support/shared_service.h"
#include "support/test_db.h"
#include "support/xlsx_reader.h"

using namespace testing_support;
namespace bj = boost::json;

namespace {

// A service with its own data; tests name only the options they change.
class ExportFixture : public SharedServiceTest {
 protected:
  // Creates a requirement over HTTP, filling in the fields the caller left out, and returns its
  // ID, or 0 after recording a failure. The object is taken by value, so the caller's copy keeps
  // its own fields.
  static int64_t create(bj::object b) {
    // Shared by all suites built on this fixture, so submission keys and default names do not
    // repeat within a run.
    static int counter = 0;
    // Set unconditionally, unlike the fields below: a key passed by the caller is overwritten.
    b["submission_key"] = "export-" + std::to_string(++counter);
    if (!b.contains("domain_id")) b["domain_id"] = 1;
    if (!b.contains("name")) b["name"] = "导出需求 " + std::to_string(counter);
    if (!b.contains("status")) b["status"] = "active";
    if (!b.contains("type_id")) b["type_id"] = 1;
    if (!b.contains("registered_on")) b["registered_on"] = "2026-05-04";
    if (!b.contains("sections")) {
      b["sections"] = bj::array{bj::object{{"is_default", true}, {"content_html", "<p>正文</p>"}}};
    }
    auto r = call("POST", "/requirements", bj::serialize(b));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? bj::parse(r.body).at("id").as_int64() : 0;
  }
  static HttpResponse exportBody(const std::string& body) {
    return call("POST", "/requirements/export", body);
  }
  // For exports that must succeed. A failure is recorded and an empty Workbook returned, so the
  // caller's own cell checks go on to fail instead of the program stopping on a missing value.
  static Workbook exported(const std::string& body) {
    auto r = exportBody(body);
    EXPECT_EQ(r.status, 200) << body << ": " << r.body;
    EXPECT_EQ(r.header("Content-Type"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    auto wb = openWorkbook(r.body);
    EXPECT_TRUE(wb) << "not a ZIP archive";
    return wb ? *wb : Workbook{};
  }
  // Joins status and text for comparison in one step, as in "422 状态不正确". Below 400 the body is a
  // workbook and not JSON, so it is appended unparsed.
  static std::string message(const HttpResponse& r) {
    return std::to_string(r.status) + " " +
           (r.status >= 400 ? std::string(bj::parse(r.body).at("message").as_string()) : r.body);
  }
  // Keeps order and duplicates, which the tests rely on: 3, 1, 3 becomes {"ids":[3,1,3]}. An
  // opening bracket at the end of the text marks the first element, which takes no comma.
  static std::string ids(std::initializer_list<int64_t> list) {
    std::string out = "{\"ids\":[";
    for (int64_t id : list) out += (out.back() == '[' ? "" : ",") + std::to_string(id);
    return out + "]}";
  }
  // Here n counts units, not bytes: "文" takes three bytes in UTF-8, so 30,000 of them make 90,000
  // bytes.
  static std::string repeat(std::string_view unit, size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
  }
};

// Three requirements, made once and shared by the tests of this suite. Their number and codes are
// written into the expectations, so a test here must not add, change or remove requirements.
// Creation order matters too: long_ and plain_ share domain 1 and become SYSTEM-0001 and
// SYSTEM-0002.
class RequirementExportTest : public ExportFixture {
 protected:
  static void SetUpTestSuite() {
    startService();
    ASSERT_TRUE(service_);
    // The sort order is the reverse of the insertion order, so a sheet that listed platforms by ID
    // or link order would be told apart from one that follows sort_order.
    ASSERT_TRUE(
        db().exec("INSERT INTO platforms(code,name,normalized_name,sort_order) VALUES "
                  "('P1','平台一','平台一',2),('P2','平台二','平台二',1)"));
    int64_t p1 = std::stoll(db().value("SELECT id FROM platforms WHERE code='P1'"));
    int64_t p2 = std::stoll(db().value("SELECT id FROM platforms WHERE code='P2'"));
    // The sections are submitted as special, default, summary, while the detail sheet is expected
    // to show summary, default, special. The 65,000 characters need three pieces: 30,000, 30,000
    // and 5,000.
    long_ = create(bj::object{
        {"name", "长描述"},
        {"status", "inactive"},
        {"platform_ids", bj::array{p1, p2}},
        {"tags", bj::array{"重要", "次要"}},
        {"sections",
         bj::array{
             bj::object{{"tag", "安全"}, {"content_html", "<p>专项内容</p>"}},
             bj::object{{"is_default", true},
                        {"content_html", "<p>" + repeat("文", 65000) + "</p>"}},
             bj::object{{"is_summary", true}, {"tag", "摘要"}, {"content_html", "<p>摘要内容</p>"}},
         }}});
    // Made to reach the blank cases: no platform scope chosen, and a second section whose text is
    // emptied directly in the table below.
    plain_ = create(bj::object{
        {"name", "空段落"},
        {"platform_scope", "unspecified"},
        {"sections", bj::array{bj::object{{"is_default", true}, {"content_html", "<p>x</p>"}},
                               bj::object{{"tag", "空白"}, {"content_html", "<p>y</p>"}}}}});
    // A legacy section without plain text, and a 'selected' scope without links.
    ASSERT_TRUE(db().exec("UPDATE description_sections SET content_text='' WHERE requirement_id=" +
                          std::to_string(plain_) + " AND is_default=0"));
    ASSERT_TRUE(db().exec("UPDATE requirements SET model_scope='selected' WHERE id=" +
                          std::to_string(plain_)));
    // 29,999 characters and one outside the Basic Multilingual Plane: it counts 2 and moves on.
    wide_ = create(bj::object{
        {"name", "符号 <&> 名"},
        {"domain_id", 2},
        {"sections",
         bj::array{bj::object{{"is_default", true},
                              {"content_html", "<p>" + repeat("文", 29999) + "😀x</p>"}}}}});
    // Table rows alone, with no file stored under these keys; the sheet shows name, size and
    // upload time. One timestamp has a fraction so that the test can see it come through
    // unchanged.
    ASSERT_TRUE(db().exec(
        "INSERT INTO documents(original_name,storage_key,size,media_type,state,created_at) VALUES "
        "('规格.pdf','k1',1234,'application/pdf','active','2026-05-04T01:02:03.5Z'),"
        "('图.png','k2',99,'image/png','active','2026-05-04T01:02:04Z')"));
    // The second document gets sort_order 0 and the first gets 1, so link order is the reverse of
    // insertion order and the two cannot be confused.
    ASSERT_TRUE(
        db().exec("INSERT INTO requirement_documents(requirement_id,document_id,sort_order) "
                  "SELECT " +
                  std::to_string(wide_) +
                  ",id,CASE storage_key WHEN 'k2' THEN 0 ELSE 1 END "
                  "FROM documents WHERE storage_key IN ('k1','k2')"));
  }

  static inline int64_t long_ = 0, plain_ = 0, wide_ = 0;
};

}  // namespace

TEST_F(RequirementExportTest, ChosenIDsInSubmittedOrder) {
  // wide_ is submitted twice but appears once, at its first position. The explanation sheet still
  // shows the list as submitted.
  auto wb = exported(ids({wide_, long_, wide_}));
  const std::vector<std::string> names = {"需求清单", "描述明细", "附件清单", "导出说明"};
  EXPECT_EQ(wb.sheetNames, names);

  // Overview: headers, then wide_ and long_ in that order.
  const char* header[] = {"需求 ID",  "名称",         "功能域",  "摘要", "默认描述",
                          "平台",     "机型",         "状态",    "类型", "登记日期",
                          "需求标签", "专项描述数量", "附件数量"};
  for (int c = 0; c < 13; ++c) {
    // Builds the column letter from the index: 0 gives A and 12 gives M. This works for
    // single-letter columns, up to 26.
    EXPECT_EQ(wb.cell("需求清单", std::string(1, char('A' + c)) + "1"), header[c]);
  }
  // The row count includes the header: 1 + 2 requirements.
  EXPECT_EQ(wb.rows("需求清单"), 3u);
  EXPECT_EQ(wb.cell("需求清单", "A2"), "TIMESYNC-0001");
  // These characters must be escaped in the sheet XML; reading them back unchanged shows that they
  // were escaped once and not twice.
  EXPECT_EQ(wb.cell("需求清单", "B2"), "符号 <&> 名");
  EXPECT_EQ(wb.cell("需求清单", "C2"), "时间同步");
  EXPECT_EQ(wb.cell("需求清单", "D2"), "");  // no summary
  // The emoji counts as two, so 29,999 + 2 = 30,001 would pass the limit of 30,000. The first
  // piece therefore ends before it instead of splitting the character.
  EXPECT_EQ(wb.cell("需求清单", "E2"), repeat("文", 29999) + "\n（完整内容见描述明细）");
  EXPECT_EQ(wb.cell("需求清单", "F2"), "所有");
  EXPECT_EQ(wb.cell("需求清单", "H2"), "生效");
  EXPECT_EQ(wb.cell("需求清单", "L2"), "0");
  EXPECT_EQ(wb.cell("需求清单", "M2"), "2");

  EXPECT_EQ(wb.cell("需求清单", "A3"), "SYSTEM-0001");
  EXPECT_EQ(wb.cell("需求清单", "D3"), "摘要内容");
  // 65,000 characters: the first piece and the note.
  EXPECT_EQ(wb.cell("需求清单", "E3"), repeat("文", 30000) + "\n（完整内容见描述明细）");
  EXPECT_EQ(wb.cell("需求清单", "F3"), "平台二\n平台一");  // platform order, not link order
  EXPECT_EQ(wb.cell("需求清单", "G3"), "所有");
  EXPECT_EQ(wb.cell("需求清单", "H3"), "失效");
  EXPECT_EQ(wb.cell("需求清单", "I3"), "功能/可靠性");
  EXPECT_EQ(wb.cell("需求清单", "J3"), "2026-05-04");
  EXPECT_EQ(wb.cell("需求清单", "K3"), "重要\n次要");
  EXPECT_EQ(wb.cell("需求清单", "L3"), "1");
  EXPECT_EQ(wb.cell("需求清单", "M3"), "0");

  // Detail: wide_ in two pieces (the emoji does not fit the first), long_ in 1 + 3 + 1 rows.
  struct Row {
    // Expected values of columns A and C to G. Column B, the requirement name, is left out of the
    // table and sampled separately below.
    const char *code, *position, *kind, *tag, *piece;
    std::string text;
  };
  // The position numbers a requirement's sections from 0 and stays the same across the pieces of
  // one section; the piece number starts again at 1 for each section.
  const Row rows[] = {
      {"需求 ID", "顺序", "描述类别", "专项标签", "分段", "描述内容"},
      {"TIMESYNC-0001", "0", "默认描述", "", "1", repeat("文", 29999)},
      {"TIMESYNC-0001", "0", "默认描述", "", "2", "😀x"},
      {"SYSTEM-0001", "0", "摘要", "摘要", "1", "摘要内容"},
      {"SYSTEM-0001", "1", "默认描述", "", "1", repeat("文", 30000)},
      {"SYSTEM-0001", "1", "默认描述", "", "2", repeat("文", 30000)},
      {"SYSTEM-0001", "1", "默认描述", "", "3", repeat("文", 5000)},
      {"SYSTEM-0001", "2", "专项描述", "安全", "1", "专项内容"},
  };
  EXPECT_EQ(wb.rows("描述明细"), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::string n = std::to_string(i + 1);
    EXPECT_EQ(wb.cell("描述明细", "A" + n), rows[i].code) << n;
    EXPECT_EQ(wb.cell("描述明细", "C" + n), rows[i].position) << n;
    EXPECT_EQ(wb.cell("描述明细", "D" + n), rows[i].kind) << n;
    EXPECT_EQ(wb.cell("描述明细", "E" + n), rows[i].tag) << n;
    EXPECT_EQ(wb.cell("描述明细", "F" + n), rows[i].piece) << n;
    // Compared with EXPECT_TRUE because EXPECT_EQ would print both texts on a mismatch, up to
    // 30,000 characters each.
    EXPECT_TRUE(wb.cell("描述明细", "G" + n) == rows[i].text) << n;
  }
  EXPECT_EQ(wb.cell("描述明细", "B1"), "需求名称");
  EXPECT_EQ(wb.cell("描述明细", "B4"), "长描述");

  // Files in link order; a requirement without files adds no row.
  EXPECT_EQ(wb.rows("附件清单"), 3u);
  EXPECT_EQ(wb.cell("附件清单", "C1"), "附件名称");
  EXPECT_EQ(wb.cell("附件清单", "D1"), "字节数");
  EXPECT_EQ(wb.cell("附件清单", "E1"), "上传时间");
  EXPECT_EQ(wb.cell("附件清单", "C2"), "图.png");
  EXPECT_EQ(wb.cell("附件清单", "C3"), "规格.pdf");
  EXPECT_EQ(wb.cell("附件清单", "D3"), "1234");
  // The upload time is shown exactly as stored, in UTC and with its fraction, unlike the export
  // time on the last sheet.
  EXPECT_EQ(wb.cell("附件清单", "E3"), "2026-05-04T01:02:03.5Z");
  EXPECT_EQ(wb.cell("附件清单", "B3"), "符号 <&> 名");

  // Explanation.
  const std::pair<const char*, std::string> notes[] = {
      {"项目", "内容"},
      {"导出时间", ""},
      {"范围", "勾选/指定需求"},
      {"需求数量", "2"},
      {"筛选条件",
       R"({"sort_by":"","sort_order":"","keyword":"","domain_ids":null,"platform_ids":null,)"
       R"("model_ids":null,"type_ids":null,"tag_ids":null,"section_tag_ids":null,"status":"",)"
       R"("date_from":"","date_to":""})"},
      {"指定 ID", "[" + std::to_string(wide_) + " " + std::to_string(long_) + " " +
                      std::to_string(wide_) + "]"},
      {"排序", "指定需求按提交顺序"},
      {"格式说明", "富文本转为纯文本；超长描述按分段序号续行；附件文件本体不包含在工作簿中。"},
  };
  // No filter was sent, yet the expected text lists every filter field with its empty value. The
  // count is 2 for three submitted IDs, as it counts requirements and not list entries.
  EXPECT_EQ(wb.rows("导出说明"), std::size(notes));
  for (size_t i = 0; i < std::size(notes); ++i) {
    std::string n = std::to_string(i + 1);
    EXPECT_EQ(wb.cell("导出说明", "A" + n), notes[i].first);
    // Row 2 holds the export time, which differs on every run; its shape is checked after the
    // loop.
    if (i != 1) {
      EXPECT_EQ(wb.cell("导出说明", "B" + n), notes[i].second) << n;
    }
  }
  // Shanghai time, no fraction.
  std::string when = wb.cell("导出说明", "B2");
  // Date, "T" and time take 19 characters and the offset 6, so a fraction of a second would make
  // the text longer than 25.
  EXPECT_EQ(when.size(), 25u) << when;
  EXPECT_EQ(when.substr(19), "+08:00");
}

TEST_F(RequirementExportTest, EmptyBodyExportsTheWholeListInCodeOrder) {
  auto wb = exported("{}");
  EXPECT_EQ(wb.cell("需求清单", "A2"), "SYSTEM-0001");
  EXPECT_EQ(wb.cell("需求清单", "A3"), "SYSTEM-0002");
  EXPECT_EQ(wb.cell("需求清单", "A4"), "TIMESYNC-0001");
  EXPECT_EQ(wb.cell("导出说明", "B3"), "当前筛选结果");
  // Holds because no test of this suite creates requirements besides the three of the setup.
  EXPECT_EQ(wb.cell("导出说明", "B4"), "3");
  EXPECT_EQ(wb.cell("导出说明", "B6"), "[]");
  EXPECT_EQ(wb.cell("导出说明", "B7"), "筛选结果按需求ID升序，同值按内部 ID升序");

  // The second requirement: unspecified platforms, selected models without links, an empty
  // special section that still gives one row.
  EXPECT_EQ(wb.cell("需求清单", "F3"), "未指定");
  EXPECT_EQ(wb.cell("需求清单", "G3"), "");
  EXPECT_EQ(wb.cell("需求清单", "L3"), "1");
  // Row 8 follows from the rows before it: 1 is the header, 2 to 6 belong to SYSTEM-0001 (1 + 3 +
  // 1), 7 is the default section of SYSTEM-0002 and 8 its emptied special section.
  EXPECT_EQ(wb.cell("描述明细", "A8"), "SYSTEM-0002");
  EXPECT_EQ(wb.cell("描述明细", "D8"), "专项描述");
  EXPECT_EQ(wb.cell("描述明细", "E8"), "空白");
  EXPECT_EQ(wb.cell("描述明细", "F8"), "1");
  EXPECT_EQ(wb.cell("描述明细", "G8"), "");
}

TEST_F(RequirementExportTest, FilterIsWrittenBackEscaped) {
  // The keyword matches the name of wide_. The domain IDs are given out of order to show that the
  // filter is written back as submitted and not sorted.
  auto wb = exported(
      R"({"filter":{"keyword":"<&>","sort_by":"name","sort_order":"desc","domain_ids":[2,1]}})");
  EXPECT_EQ(wb.rows("需求清单"), 2u);
  EXPECT_EQ(wb.cell("需求清单", "A2"), "TIMESYNC-0001");
  // The raw string holds a literal backslash and "u003c": the cell shows the JSON escape as text,
  // not the character it stands for.
  EXPECT_EQ(wb.cell("导出说明", "B5"),
            R"({"sort_by":"name","sort_order":"desc","keyword":"\u003c\u0026\u003e",)"
            R"("domain_ids":[2,1],"platform_ids":null,"model_ids":null,"type_ids":null,)"
            R"("tag_ids":null,"section_tag_ids":null,"status":"","date_from":"","date_to":""})");
  // The tie-break on the internal ID follows the chosen direction, so it is descending here. The
  // next export names no direction and gets ascending for both.
  EXPECT_EQ(wb.cell("导出说明", "B7"), "筛选结果按需求名降序，同值按内部 ID降序");
  wb = exported(R"({"filter":{"sort_by":"created_at"}})");
  EXPECT_EQ(wb.cell("导出说明", "B7"), "筛选结果按录入时间升序，同值按内部 ID升序");
}

TEST_F(RequirementExportTest, EverySheetIsFormattedAlike) {
  auto wb = exported(ids({long_}));
  // The number of columns in each sheet. The width element must span exactly that range, from 1 to
  // this maximum.
  const std::pair<const char*, const char*> lastColumn[] = {
      {"需求清单", "13"}, {"描述明细", "7"}, {"附件清单", "5"}, {"导出说明", "2"}};
  for (const auto& [sheet, columns] : lastColumn) {
    const std::string& xml = wb.sheetXml[sheet];
    EXPECT_NE(
        xml.find(R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"),
        std::string::npos)
        << sheet;
    // Width 24 as the file stores it (the writer adds the cell padding).
    EXPECT_NE(xml.find(std::string(R"(<col min="1" max=")") + columns + R"(" width="24.7109375")"),
              std::string::npos)
        << sheet;
    // Every cell is text: shared strings or blanks, never numbers.
    EXPECT_EQ(xml.find(R"(t="n")"), std::string::npos);
  }
  EXPECT_EQ(wb.cell("附件清单", "A2"), "");  // no files, no rows
  EXPECT_EQ(wb.rows("附件清单"), 1u);
  // Colours are written as alpha, red, green, blue, so the leading FF means opaque: a dark header
  // fill with white text.
  EXPECT_NE(wb.styles.find(R"(<fgColor rgb="FF173C52"/>)"), std::string::npos);
  EXPECT_NE(wb.styles.find(R"(<color rgb="FFFFFFFF"/>)"), std::string::npos);
  EXPECT_NE(wb.styles.find(R"(<alignment vertical="top" wrapText="1"/>)"), std::string::npos);
  // Row 1 carries the header style, the rows below the body style.
  const std::string& overview = wb.sheetXml["需求清单"];
  // The searched text is 13 characters long, so adding 13 to its position gives the first
  // character of the style index.
  size_t a1 = overview.find(R"(<c r="A1" s=")");
  size_t a2 = overview.find(R"(<c r="A2" s=")");
  // Must stop the test: npos + 13 wraps round to 12, and the comparison below would read an
  // unrelated part of the XML.
  ASSERT_NE(a1, std::string::npos);
  ASSERT_NE(a2, std::string::npos);
  // Two characters cover a one-digit index and its closing quote, or a two-digit index. The
  // indexes themselves are the writer's choice; the test needs them to differ.
  EXPECT_NE(overview.substr(a1 + 13, 2), overview.substr(a2 + 13, 2));
}

TEST_F(RequirementExportTest, RefusalsAndTheirMessages) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // Two cases carry two errors each and so fix the order of the checks: a bad ID is reported
  // before a bad filter, and a bad sort direction before a bad status. "ASC" is refused because
  // the direction is case-sensitive. Unknown fields are refused both at the top level and inside
  // the filter.
  const Case cases[] = {
      {"", "422 请求格式不正确或内容超过 8 MiB"},
      {R"({"ids":[1],"extra":1})", "422 请求格式不正确或内容超过 8 MiB"},
      {R"({"filter":{"colour":1}})", "422 请求格式不正确或内容超过 8 MiB"},
      {R"({} {})", "422 请求中包含多余内容"},
      {R"({"ids":[0]})", "422 关联 ID 必须大于 0"},
      {R"({"ids":[1,-3],"filter":{"status":"x"}})", "422 关联 ID 必须大于 0"},
      {R"({"filter":{"status":"x"}})", "422 状态不正确"},
      {R"({"filter":{"domain_ids":[0]}})", "422 筛选 ID 不正确"},
      {R"({"filter":{"sort_order":"ASC","status":"x"}})", "422 排序方向不正确，应为 asc 或 desc"},
      {R"({"filter":{"keyword":"没有这样的需求"}})", "422 没有可导出的需求"},
      {R"({"ids":[999999]})", "404 记录不存在"},
  };
  for (const auto& c : cases) EXPECT_EQ(message(exportBody(c.body)), c.expected) << c.body;
}

namespace {

// A small export limit and a business zone far from UTC.
class ExportLimitTest : public ExportFixture {
 protected:
  // Starts with no requirements of its own. The tests share one service, so each must allow for
  // what the others leave behind.
  static void SetUpTestSuite() {
    // Kathmandu is 5 hours 45 minutes ahead of UTC, so an offset rounded to whole hours would be
    // noticed.
    startService({.args = {"-export-limit", "3", "-timezone", "Asia/Kathmandu"}});
  }
};

}  // namespace

TEST_F(ExportLimitTest, ExactlyTheLimitAndOneMore) {
  std::vector<int64_t> made;
  // Domain 2 is used by this test alone in the suite, so the filter below finds exactly the
  // requirements made here, whatever order the tests run in.
  for (int i = 0; i < 3; ++i) made.push_back(create(bj::object{{"domain_id", 2}}));
  const std::string filter = R"({"filter":{"domain_ids":[2]}})";
  EXPECT_EQ(exportBody(filter).status, 200);
  // Duplicates do not count against the limit.
  EXPECT_EQ(exportBody(ids({made[0], made[1], made[2], made[0], made[1]})).status, 200);
  // The fourth requirement passes the limit by one on both routes. The two messages differ: the
  // one for a filter speaks of narrowing the filter, the one for an ID list does not.
  made.push_back(create(bj::object{{"domain_id", 2}}));
  EXPECT_EQ(message(exportBody(filter)), "422 导出条数超过限制，请缩小筛选范围");
  EXPECT_EQ(message(exportBody(ids({made[0], made[1], made[2], made[3]}))),
            "422 导出条数超过限制，请缩小范围");
}

TEST_F(ExportLimitTest, DescriptionContentAbove64MiB) {
  // The text is made inside SQLite: hex() writes two digits per byte, so zeroblob(15728640), 15
  // MiB, becomes 30 MiB of "0", which replace() turns into letters. With the 3 MiB of plain text,
  // one requirement comes to 33 MiB and two to 66. The HTML alone would be 60, so the refusal
  // shows that both columns are counted.
  int64_t a = create(bj::object{});
  int64_t b = create(bj::object{});
  // 2 × (30 MiB of HTML + 3 MiB of text) passes 64 MiB only with the second requirement.
  ASSERT_TRUE(
      db().exec("UPDATE description_sections SET "
                "content_html=replace(hex(zeroblob(15728640)),'0','h'), "
                "content_text=replace(hex(zeroblob(1572864)),'0','t') WHERE requirement_id IN (" +
                std::to_string(a) + "," + std::to_string(b) + ")"));
  EXPECT_EQ(message(exportBody(ids({a, b}))),
            "422 描述内容过大，请缩小导出范围（内容上限 64 MiB）");
  // Removes the large sections so that later tests on this service do not carry them along.
  ASSERT_TRUE(db().exec("DELETE FROM description_sections WHERE requirement_id IN (" +
                        std::to_string(a) + "," + std::to_string(b) + ")"));
}

TEST_F(ExportLimitTest, DownloadNameFollowsTheBusinessZone) {
  int64_t id = create(bj::object{{"domain_id", 1}});
  // Taken before the request, so the time in the workbook cannot be earlier than this, give or
  // take the shift to the business zone.
  auto before = std::chrono::system_clock::now();
  auto r = exportBody(ids({id}));
  ASSERT_EQ(r.status, 200) << r.body;
  auto wb = openWorkbook(r.body);
  ASSERT_TRUE(wb);
  std::string when = wb->cell("导出说明", "B2");  // e.g. 2026-01-05T20:15:12+05:45
  ASSERT_EQ(when.size(), 25u) << when;
  EXPECT_EQ(when.substr(19), "+05:45");
  // Drops the separators: 2026-01-05T20:15:12+05:45 becomes 20260105-201512. The file name must
  // match the cell to the second, so both have to come from the same reading of the clock.
  std::string digits = when.substr(0, 4) + when.substr(5, 2) + when.substr(8, 2) + "-" +
                       when.substr(11, 2) + when.substr(14, 2) + when.substr(17, 2);
  EXPECT_EQ(r.header("Content-Disposition"),
            "attachment; filename=\"fenra-requirements-" + digits + ".xlsx\"");
  // The clock shown is UTC shifted by 5:45, not UTC.
  std::time_t t = std::chrono::system_clock::to_time_t(before + std::chrono::minutes(345));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char expected[16];
  std::strftime(expected, sizeof expected, "%H:%M", &tm);
  // The export may finish just after the minute changes, so the next minute is accepted as well.
  std::time_t t2 = t + 60;
  gmtime_r(&t2, &tm);
  char later[16];
  std::strftime(later, sizeof later, "%H:%M", &tm);
  std::string shown = when.substr(11, 5);
  EXPECT_TRUE(shown == expected || shown == later) << shown << " vs " << expected;
}

// An independent reader: openpyxl must load the workbook and see the same layout, so a file that
// a spreadsheet program would reject cannot pass.
TEST_F(RequirementExportTest, IndependentReaderAcceptsTheWorkbook) {
  const char* python = "/usr/bin/python3";
  // The check depends on a Python package outside this program, so a machine without it skips the
  // test instead of failing.
  if (runProgram({python, "-c", "import openpyxl"}).exitCode != 0) {
    GTEST_SKIP() << "python3-openpyxl is not installed";
  }
  auto r = exportBody(ids({long_}));
  ASSERT_EQ(r.status, 200);
  TempDir dir;
  std::string path = dir.path() + "/export.xlsx";
  {
    // Binary mode keeps the ZIP bytes as they are. The enclosing block closes the file, and so
    // flushes it, before Python opens it.
    std::ofstream out(path, std::ios::binary);
    out << r.body;
  }
  // Prints the sheet names and the active sheet, then one line of layout facts per sheet, and last
  // the length and ending of the long description cell. The path arrives as sys.argv[1], so
  // nothing has to be quoted into the script.
  const char* script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print("|".join(wb.sheetnames), wb.active.title)
for ws in wb.worksheets:
    rows, columns = ws.max_row, ws.max_column  # before reading A2, which creates it
    a1, a2 = ws["A1"], ws["A2"]
    print(ws.title, rows, columns, ws.freeze_panes,
          ws.column_dimensions["A"].width, a1.font.b, a1.font.color.rgb, a1.fill.fill_type,
          a1.fill.fgColor.rgb, a1.alignment.wrap_text, a2.alignment.wrap_text,
          a2.alignment.vertical, a2.data_type)
e = wb["需求清单"]["E2"].value
print(len(e), e.endswith("\n（完整内容见描述明细）"))
)";
  auto run = runProgram({python, "-c", script, path});
  // Shows Python's error output on failure, which tells a workbook that does not load from one
  // that loads with a different layout.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The attachment sheet has a header but no second row, so its A2 is a fresh cell with default
  // alignment and type "n", while the others report "s". The last line is 30,000 characters, one
  // line break and an 11-character note: 30,012.
  EXPECT_EQ(run.out,
            "需求清单|描述明细|附件清单|导出说明 需求清单\n"
            "需求清单 2 13 A2 24.7109375 True FFFFFFFF solid FF173C52 None True top s\n"
            "描述明细 6 7 A2 24.7109375 True FFFFFFFF solid FF173C52 None True top s\n"
            "附件清单 1 5 A2 24.7109375 True FFFFFFFF solid FF173C52 None None None n\n"
            "导出说明 8 2 A2 24.7109375 True FFFFFFFF solid FF173C52 None True top s\n"
            "30012 True\n");
}

// A submitted ID list longer than a cell holds is cut to its first 30,000 characters rather
// than failing the whole workbook.
TEST_F(RequirementExportTest, LongIDListIsCutToOneCell) {
  // Both texts list the same ID 20,000 times, with commas for the request and with spaces for the
  // form the sheet shows. Even a one-digit ID gives about 40,000 characters, well past the cut.
  std::string body = "{\"ids\":[";
  std::string shown = "[";
  for (int i = 0; i < 20000; ++i) {
    body += (i ? "," : "") + std::to_string(long_);
    shown += (i ? " " : "") + std::to_string(long_);
  }
  body += "]}";
  auto wb = exported(body);
  // The repeated ID is one requirement, so the length of the list alone does not run into the
  // export limit.
  EXPECT_EQ(wb.cell("导出说明", "B4"), "1");
  // The list is plain ASCII, so 30,000 bytes are 30,000 characters. The cut is made without regard
  // to the numbers, and the cell ends without a closing bracket.
  EXPECT_EQ(wb.cell("导出说明", "B6"), shown.substr(0, 30000));
}
