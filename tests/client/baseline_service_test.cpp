// The baseline commands against the real service: a baseline made of the active requirements
// keeps their versions while the register moves on, shows them as they were, compares with
// today and with a later baseline both ways, exports its own content, is found by its new name
// after a rename and is gone after rm; the service's refusals end with the client's exit codes.
#include <gtest/gtest.h>

#include "client/client_service.h"
#include "support/xlsx_reader.h"

namespace testing_support {
namespace {

namespace bj = boost::json;

class BaselineServiceCommands : public ClientServiceTest {
 protected:
  // Whether a cell of the workbook's first sheet holds exactly `text`.
  static bool workbookHas(const std::string& path, const std::string& text) {
    auto book = openWorkbook(readFile(path));
    if (!book || book->sheetNames.empty()) return false;
    for (const auto& [ref, value] : book->cells.at(book->sheetNames.front())) {
      if (value == text) return true;
    }
    return false;
  }
};

TEST_F(BaselineServiceCommands, FreezeShowCompareExportRenameAndRemove) {
  const std::string kept = createRequirement("主时钟同步");
  const std::string edited = createRequirement("告警上报");
  const std::string retired = createRequirement("旧接口");
  ASSERT_FALSE(kept.empty() || edited.empty() || retired.empty());

  const bj::value v1 = ok({"baseline", "create", "--name", "V1 发布", "--description", "首次冻结"});
  ASSERT_TRUE(v1.is_object());
  EXPECT_EQ(v1.at("requirement_count").as_int64(), 3);
  EXPECT_EQ(v1.at("description").as_string(), "首次冻结");
  const std::string v1Id = std::to_string(v1.at("id").as_int64());

  // The register moves on: one edited, one made inactive, one new.
  ok({"req", "update", edited, "--file", "-", "--expected-version", "1"},
     R"({"name":"告警上报（含级别）"})");
  ok({"req", "status", retired, "--status", "inactive", "--expected-version", "1"});
  const std::string added = createRequirement("授时源切换");
  ASSERT_FALSE(added.empty());

  // The baseline still shows what it froze, as it was.
  const RunResult shown = run({"baseline", "show", "V1 发布"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(
      shown.out.find("基线      V1 发布（ID " + v1Id + "）\n说明      首次冻结\n需求数    3\n"),
      std::string::npos)
      << shown.out;
  for (const std::string& row :
       {kept + "  v1    active  系统基础", edited + "  v1    active", retired + "  v1    active"}) {
    EXPECT_NE(shown.out.find(row), std::string::npos) << row << "\n" << shown.out;
  }
  EXPECT_NE(shown.out.find("  告警上报\n"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find(added), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("共 3 条需求，第 1 页，每页 20 条\n"), std::string::npos) << shown.out;
  const bj::value page = ok({"baseline", "show", v1Id, "--page", "2", "--page-size", "2"});
  EXPECT_EQ(page.at("baseline").at("id").as_int64(), v1.at("id").as_int64());
  EXPECT_EQ(page.at("requirements").at("total").as_int64(), 3);
  EXPECT_EQ(page.at("requirements").at("items").as_array().size(), 1u);

  // Against today: the new one added, the inactive one gone from the active set, the edit a
  // change of version; names are today's.
  const RunResult today = run({"baseline", "compare", "V1 发布"});
  ASSERT_EQ(today.exitCode, 0) << today.err;
  EXPECT_EQ(today.out, "基线 " + v1Id + " V1 发布 → 当前\n" + "新增 1，移除 1，变更 1，未变 1\n\n" +
                           "变化  编号         版本     状态    名称\n" + "新增  " + added +
                           "  — → v1   active  授时源切换\n" + "移除  " + retired +
                           "  v1 → —   active  旧接口\n" + "变更  " + edited +
                           "  v1 → v2  active  告警上报（含级别）\n" +
                           "查看变更：kestrumctl req diff 编号 起始版本 目标版本\n");

  // A second baseline holds today's set: the same differences, and back the other way.
  const bj::value v2 = ok({"baseline", "create", "--name", "V2"});
  ASSERT_TRUE(v2.is_object());
  const std::string v2Id = std::to_string(v2.at("id").as_int64());
  const bj::value forward = ok({"baseline", "compare", "V1 发布", v2Id});
  EXPECT_EQ(forward.at("counts"),
            bj::parse(R"({"added":1,"removed":1,"changed":1,"unchanged":1})"));
  const bj::value back = ok({"baseline", "compare", "V2", "V1 发布"});
  ASSERT_TRUE(back.is_object());
  EXPECT_EQ(back.at("added").at(0).at("requirement_code").as_string(), retired);
  EXPECT_EQ(back.at("removed").at(0).at("requirement_code").as_string(), added);
  EXPECT_EQ(back.at("changed").at(0).at("from_version").as_int64(), 2);
  EXPECT_EQ(back.at("changed").at(0).at("to_version").as_int64(), 1);
  const RunResult same = run({"baseline", "compare", "V2"});
  EXPECT_EQ(same.out, "基线 " + v2Id + " V2 → 当前\n新增 0，移除 0，变更 0，未变 3\n无差异\n");

  const RunResult listed = run({"baseline", "list"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find(v2Id + "   V2       3"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("首次冻结\n共 2 个基线，第 1 页，每页 20 个\n"), std::string::npos)
      << listed.out;
  EXPECT_LT(listed.out.find("  V2  "), listed.out.find("V1 发布")) << "newest first";

  // Each workbook holds its own baseline's content.
  TempDir dir;
  for (const auto& [ref, file] : {std::pair{"V1 发布", "/v1.xlsx"}, std::pair{"V2", "/v2.xlsx"}}) {
    const RunResult saved = run({"baseline", "export", ref, "--output", dir.path() + file});
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
  }
  EXPECT_TRUE(workbookHas(dir.path() + "/v1.xlsx", "告警上报"));
  EXPECT_FALSE(workbookHas(dir.path() + "/v1.xlsx", "授时源切换"));
  EXPECT_TRUE(workbookHas(dir.path() + "/v2.xlsx", "告警上报（含级别）"));
  EXPECT_TRUE(workbookHas(dir.path() + "/v2.xlsx", "授时源切换"));

  // Renamed, it answers to the new name only; removed, to nothing.
  const bj::value renamed =
      ok({"baseline", "rename", "V2", "--name", "V2 评审", "--description", "评审版"});
  EXPECT_EQ(renamed.at("name").as_string(), "V2 评审");
  EXPECT_EQ(renamed.at("requirement_count").as_int64(), 3);
  const RunResult old = run({"baseline", "show", "V2"});
  EXPECT_EQ(old.exitCode, 2);
  EXPECT_EQ(old.err, "错误：未找到基线：V2\n");
  EXPECT_EQ(ok({"baseline", "rm", "V2 评审"}).at("ok").as_bool(), true);
  const RunResult gone = run({"baseline", "show", v2Id});
  EXPECT_EQ(gone.exitCode, 4);
  EXPECT_EQ(gone.err, "错误：基线不存在\n");
}

TEST_F(BaselineServiceCommands, FiltersSelectTheSetAndRefusalsKeepTheirExitCodes) {
  const std::string active = createRequirement("筛选一");
  const std::string inactive = createRequirement("筛选二");
  ASSERT_FALSE(active.empty() || inactive.empty());
  ok({"req", "status", inactive, "--status", "inactive", "--expected-version", "1"});

  const bj::value onlyInactive = ok({"baseline", "create", "--name", "停用", "--domain", "system",
                                     "--status", "inactive", "--keyword", "筛选"});
  ASSERT_TRUE(onlyInactive.is_object());
  EXPECT_EQ(onlyInactive.at("requirement_count").as_int64(), 1);
  const bj::value shown = ok({"baseline", "show", "停用"});
  EXPECT_EQ(shown.at("requirements").at("items").at(0).at("requirement_code").as_string(),
            inactive);
  EXPECT_EQ(shown.at("baseline").at("filter").at("status").as_string(), "inactive");

  struct Refusal {
    std::vector<std::string> args;
    int exit;
    std::string message;
  } refusals[] = {
      {{"baseline", "create", "--name", "停用"}, 5, "基线名称已存在"},
      {{"baseline", "create", "--name", "  "}, 4, "基线名称不能为空"},
      {{"baseline", "create", "--name", std::string(101, 'n')}, 4, "基线名称不能超过 100 个字符"},
      {{"baseline", "create", "--name", "空", "--keyword", "没有这样的需求"},
       4,
       "没有符合条件的需求，无法创建基线"},
      {{"baseline", "rename", "停用", "--description", std::string(2001, 'd')},
       4,
       "基线说明不能超过 2000 个字符"},
      {{"baseline", "show", "999999"}, 4, "基线不存在"},
      {{"baseline", "compare", "停用", "999999"}, 4, "基线不存在"},
      {{"baseline", "export", "999999", "--output", "/tmp/kestrumctl-baseline-none.xlsx"},
       4,
       "基线不存在"},
      {{"baseline", "rm", "没有这个基线"}, 2, "未找到基线：没有这个基线"},
  };
  for (const auto& r : refusals) {
    const RunResult result = run(r.args);
    EXPECT_EQ(result.exitCode, r.exit) << r.message << ": " << result.err;
    EXPECT_EQ(result.err, "错误：" + r.message + "\n");
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace testing_support
