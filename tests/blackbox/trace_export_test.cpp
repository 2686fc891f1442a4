// The trace workbook over HTTP: the link list and the matrix for a selection of requirements,
// the filter, the limits, read back from the sheet XML and by an independent reader.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <map>
#include <string>
#include <vector>

#include "support/api_outcome.h"
#include "support/http_client.h"
#include "support/openpyxl_check.h"
#include "support/process.h"
#include "support/requirement_body.h"
#include "support/shared_service.h"
#include "support/test_db.h"
#include "support/workbook_download.h"

using namespace testing_support;
namespace bj = boost::json;

namespace {

class TraceFixture : public SharedServiceTest {
 protected:
  static int64_t create(const std::string& name, int64_t domain = 1) {
    static int counter = 0;
    bj::object b = requirementBody("trace-" + std::to_string(++counter), name, "<p>正文</p>");
    b["domain_id"] = domain;
    auto r = call("POST", "/requirements", bj::serialize(b));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? bj::parse(r.body).at("id").as_int64() : 0;
  }
  static std::string code(int64_t id) {
    return db().value("SELECT requirement_code FROM requirements WHERE id=" + std::to_string(id));
  }
  // A link made on its downstream end, as a user makes it.
  static void link(int64_t source, const std::string& role, int64_t target) {
    auto r = call("POST", "/requirements/" + std::to_string(source) + "/links",
                  bj::serialize(bj::object{{"role", role}, {"target_id", target}}));
    ASSERT_EQ(r.status, 201) << r.body;
  }
  static HttpResponse exportBody(const std::string& body) {
    return call("POST", "/trace/export", body);
  }
  static Workbook exported(const std::string& body) {
    auto r = exportBody(body);
    EXPECT_EQ(r.header("Content-Disposition").rfind("attachment; filename=\"fenra-trace-", 0), 0u)
        << r.header("Content-Disposition");
    return downloadedWorkbook(r, body);
  }
  static std::string ids(const std::vector<int64_t>& list) {
    std::string out = "{\"ids\":[";
    for (int64_t id : list) out += (out.back() == '[' ? "" : ",") + std::to_string(id);
    return out + "]}";
  }
  // The cells of one sheet row from column A, joined by "|".
  static std::string row(const Workbook& wb, const std::string& sheet, int r, int columns) {
    std::string out;
    for (int c = 0; c < columns; ++c) {
      if (c) out += "|";
      out += wb.cell(sheet, std::string(1, static_cast<char>('A' + c)) + std::to_string(r));
    }
    return out;
  }
  static std::vector<std::string> linkRows(const Workbook& wb) {
    std::vector<std::string> out;
    for (size_t r = 2; r <= wb.rows("追溯关系"); ++r) {
      out.push_back(row(wb, "追溯关系", static_cast<int>(r), 8));
    }
    return out;
  }
};

// Customer → system (derives, made suspect by a later save of the customer requirement);
// test case → system (derives and verifies: one matrix cell with two lines); peer relates to
// system; one requirement without links. Customer, system and peer are SYSTEM-9998,
// SYSTEM-9999 and SYSTEM-10000, which the list orders by number, not as text; the others are
// TIMESYNC-.
class TraceExportTest : public TraceFixture {
 protected:
  static void SetUpTestSuite() {
    startService();
    ASSERT_TRUE(service_);
    ASSERT_TRUE(
        db().exec("INSERT INTO domain_counters VALUES (1, 9997) "
                  "ON CONFLICT(domain_id) DO UPDATE SET last_number=9997"));
    customer_ = create("客户需求");
    system_ = create("系统需求");
    test_ = create("测试用例", 2);
    peer_ = create("相关需求");
    alone_ = create("孤立需求", 2);
    link(system_, "derives", customer_);
    link(test_, "verifies", system_);
    link(test_, "derives", system_);
    link(peer_, "relates", system_);
    // A new version of the upstream end makes the tracked link to it suspect.
    bj::object b = requirementBody("unused", "客户需求", "<p>改过的正文</p>");
    b.erase("submission_key");
    b["version"] = 1;
    auto r = call("PUT", "/requirements/" + std::to_string(customer_), bj::serialize(b));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // "code|name" as the link list shows an end.
  static std::string end(int64_t id, const std::string& name) { return code(id) + "|" + name; }

  static inline int64_t customer_ = 0, system_ = 0, test_ = 0, peer_ = 0, alone_ = 0;
};

}  // namespace

TEST_F(TraceExportTest, LinkListAndMatrixOfTheSelection) {
  auto wb = exported(ids({customer_, system_, test_, peer_, alone_}));
  EXPECT_EQ(wb.sheetNames, (std::vector<std::string>{"追溯关系", "追溯矩阵"}));
  EXPECT_EQ(row(wb, "追溯关系", 1, 8),
            "下游编号|下游名称|关系|上游编号|上游名称|可疑|确认版本|上游当前版本");

  ASSERT_EQ(code(system_), "SYSTEM-9999");
  ASSERT_EQ(code(peer_), "SYSTEM-10000");
  // By downstream code (SYSTEM-9999 before SYSTEM-10000 before TIMESYNC-), then role in table
  // order; relates is not tracked, so 可疑 stays empty.
  const std::vector<std::string> rows = {
      end(system_, "系统需求") + "|派生自|" + end(customer_, "客户需求") + "|是|1|2",
      end(peer_, "相关需求") + "|相关|" + end(system_, "系统需求") + "|||1",
      end(test_, "测试用例") + "|派生自|" + end(system_, "系统需求") + "|否|1|1",
      end(test_, "测试用例") + "|验证|" + end(system_, "系统需求") + "|否|1|1",
  };
  EXPECT_EQ(linkRows(wb), rows);

  // Rows: the upstream ends (customer, system); columns: the downstream ends (system, peer, test),
  // each in code order.
  const std::vector<std::pair<std::string, int64_t>> up = {{code(customer_), customer_},
                                                           {code(system_), system_}};
  const std::vector<std::pair<std::string, int64_t>> down = {
      {code(system_), system_}, {code(peer_), peer_}, {code(test_), test_}};
  std::map<int64_t, std::string> rowOf, columnOf;
  for (size_t i = 0; i < up.size(); ++i) rowOf[up[i].second] = std::to_string(i + 2);
  for (size_t i = 0; i < down.size(); ++i) columnOf[down[i].second] = std::string(1, 'B' + i);
  const std::map<int64_t, std::string> names = {
      {customer_, "客户需求"}, {system_, "系统需求"}, {test_, "测试用例"}, {peer_, "相关需求"}};
  EXPECT_EQ(wb.cell("追溯矩阵", "A1"), "上游＼下游");
  for (const auto& [c, id] : up)
    EXPECT_EQ(wb.cell("追溯矩阵", "A" + rowOf[id]), c + "\n" + names.at(id));
  for (const auto& [c, id] : down)
    EXPECT_EQ(wb.cell("追溯矩阵", columnOf[id] + "1"), c + "\n" + names.at(id));
  EXPECT_EQ(wb.cell("追溯矩阵", "E1"), "");
  EXPECT_EQ(wb.rows("追溯矩阵"), 3u);
  std::map<std::string, std::string> cells;
  for (int64_t u : {customer_, system_}) {
    for (int64_t d : {system_, test_, peer_}) {
      cells[columnOf[d] + rowOf[u]] = wb.cell("追溯矩阵", columnOf[d] + rowOf[u]);
    }
  }
  std::map<std::string, std::string> filled = {
      {columnOf[system_] + rowOf[customer_], "派生（可疑）"},
      {columnOf[test_] + rowOf[system_], "派生\n验证"},
      {columnOf[peer_] + rowOf[system_], "相关"},
  };
  for (const auto& [ref, text] : cells) {
    EXPECT_EQ(text, filled.contains(ref) ? filled.at(ref) : "") << ref;
  }

  // The header row is frozen on both sheets, the first column too on the matrix.
  EXPECT_NE(wb.sheetXml["追溯关系"].find(R"(ySplit="1" topLeftCell="A2")"), std::string::npos);
  EXPECT_NE(wb.sheetXml["追溯矩阵"].find(R"(xSplit="1" ySplit="1" topLeftCell="B2")"),
            std::string::npos);
}

// Every link with an end among the selected requirements; the other end may lie outside.
TEST_F(TraceExportTest, FilterSelectsTheLinks) {
  struct Case {
    std::string body;
    std::vector<std::string> downstreamCodes;  // column A of the link list, in its order
    size_t matrixRows;
  };
  const Case cases[] = {
      {R"({"filter":{"domain_ids":[2]}})", {code(test_), code(test_)}, 2},
      {R"({"filter":{"keyword":"客户需求"}})", {code(system_)}, 2},
      {ids({alone_}), {}, 1},
      // The list's trace filters select too: system is the source of the suspect link.
      {R"({"filter":{"suspect":true}})", {code(system_), code(peer_), code(test_), code(test_)}, 3},
      {R"({"filter":{"linked":"none"}})", {}, 1},
  };
  for (const auto& c : cases) {
    auto wb = exported(c.body);
    const std::vector<std::string>& expected = c.downstreamCodes;
    std::vector<std::string> codes;
    for (size_t r = 2; r <= wb.rows("追溯关系"); ++r) {
      codes.push_back(wb.cell("追溯关系", "A" + std::to_string(r)));
    }
    EXPECT_EQ(codes, expected) << c.body;
    EXPECT_EQ(wb.rows("追溯矩阵"), c.matrixRows) << c.body;
  }
}

// Without links both sheets keep their header row alone.
TEST_F(TraceExportTest, NoLinksGivesHeadersOnly) {
  auto wb = exported(ids({alone_}));
  EXPECT_EQ(wb.rows("追溯关系"), 1u);
  EXPECT_EQ(wb.cell("追溯关系", "H1"), "上游当前版本");
  EXPECT_EQ(wb.rows("追溯矩阵"), 1u);
  EXPECT_EQ(wb.cell("追溯矩阵", "A1"), "上游＼下游");
  EXPECT_EQ(wb.cell("追溯矩阵", "B1"), "");
}

TEST_F(TraceExportTest, RefusedRequests) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"ids":[0]})", "422 validation 关联 ID 必须大于 0"},
      {R"({"filter":{"status":"gone"}})", "422 validation 状态不正确"},
      {R"({"filter":{"keyword":"没有这样的需求"}})", "422 validation 没有可导出的需求"},
      {R"({"other":1})", "422 validation 请求格式不正确或内容超过 8 MiB"},
      {R"({"ids":[999999]})", "404 not_found 记录不存在"},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(describeOutcome(exportBody(body)), expected) << body;
  }
}

// An independent reader: openpyxl must load the workbook and see the same layout.
TEST_F(TraceExportTest, IndependentReaderAcceptsTheWorkbook) {
  auto r = exportBody(ids({system_}));
  ASSERT_EQ(r.status, 200) << r.body;
  const char* script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print("|".join(wb.sheetnames), wb.active.title)
for ws in wb.worksheets:
    rows, columns = ws.max_row, ws.max_column
    print(ws.title, rows, columns, ws.freeze_panes, ws.column_dimensions["A"].width,
          ws.column_dimensions["B"].width, ws["A1"].font.b, ws["A2"].alignment.wrap_text)
m = wb["追溯矩阵"]
print(sorted(c.value for row in m.iter_rows(min_row=2, min_col=2) for c in row if c.value))
)";
  auto run = runOpenpyxl(r.body, script);
  if (!run) GTEST_SKIP() << "python3-openpyxl is not installed";
  ASSERT_EQ(run->exitCode, 0) << run->err;
  EXPECT_EQ(run->out,
            "追溯关系|追溯矩阵 追溯关系\n"
            "追溯关系 5 8 A2 16.7109375 36.7109375 True True\n"
            "追溯矩阵 3 4 B2 36.7109375 18.7109375 True True\n"
            "['派生\\n验证', '派生（可疑）', '相关']\n");
}

namespace {

// Two requirements per export at the most.
class TraceLimitTest : public TraceFixture {
 protected:
  static void SetUpTestSuite() { startService({.args = {"-export-limit", "2"}}); }
};

}  // namespace

// The selection keeps the export limit; each matrix axis does too, since the other ends of the
// links can lie outside the selection.
TEST_F(TraceLimitTest, SelectionAndMatrixAxes) {
  int64_t hub = create("中心需求", 2);
  std::vector<int64_t> leaves;
  for (int i = 0; i < 3; ++i) {
    leaves.push_back(create("下游 " + std::to_string(i)));
    link(leaves.back(), "derives", hub);
  }
  const std::pair<std::string, std::string> cases[] = {
      {ids({leaves[0], leaves[1]}), "200"},
      {ids({leaves[0], leaves[1], leaves[0]}), "200"},
      {ids({leaves[0], leaves[1], leaves[2]}), "422 validation 导出条数超过限制，请缩小范围"},
      {R"({"filter":{"domain_ids":[1]}})", "422 validation 导出条数超过限制，请缩小筛选范围"},
      {ids({hub}), "422 validation 追溯矩阵的需求数超过限制，请缩小筛选范围"},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(describeOutcome(exportBody(body)), expected) << body;
  }
}
