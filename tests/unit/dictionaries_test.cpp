// The reference check and the tag upsert that the requirement save runs in its transaction.
#include "app/dictionaries.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/tags.h"
#include "support/process.h"

namespace vantrel::app {
namespace {

// Gives each test its own App on a fresh data directory. The members are destroyed in reverse
// order, so app_ goes before the logger and directory it was opened with.
class ReferenceDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = App::Open(Config{dir_.path() + "/data", "", 0, 0, 0}, logger_);
    ASSERT_TRUE(opened) << opened.error().text();
    app_ = std::move(opened).value();
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when app_ is still null.
    if (app_) (void)app_->Close();
  }

  // "ok", or the status and message of the refusal.
  static std::string outcome(const Status& st) {
    if (st) return "ok";
    if (!st.error().isApi()) return "failure " + st.error().text();
    return std::to_string(st.error().status()) + " " + st.error().message();
  }

  testing_support::TempDir dir_;
  Logger logger_;
  std::unique_ptr<App> app_;
};

TEST_F(ReferenceDataTest, CheckDictRefusesMissingEntriesAndNewReferencesToDisabledOnes) {
  auto conn = app_->db().acquire();
  // Never committed, so the entries created below are gone when the test ends.
  auto tx = db::Transaction::begin(*conn);
  ASSERT_TRUE(tx);
  for (DictTable table : {DictTable::FunctionalDomains, DictTable::Platforms, DictTable::Models,
                          DictTable::RequirementTypes}) {
    auto on = createDict(*conn, table, Dict{0, "ONX", "启用", 0, true});
    auto off = createDict(*conn, table, Dict{0, "OFFX", "停用", 0, false});
    ASSERT_TRUE(on && off) << dictKind(table).tableName;
    struct Case {
      int64_t id;
      bool alreadyReferenced;
      std::string expected;
    };
    // An existing reference excuses only a disabled entry. An id without a row, 0 included, is
    // refused whether or not it was referenced before.
    const Case cases[] = {
        {*on, false, "ok"},
        {*on, true, "ok"},
        {*off, true, "ok"},
        {*off, false, "422 不能新增对已停用基础数据的引用"},
        {9999, false, "422 所选基础数据不存在"},
        {9999, true, "422 所选基础数据不存在"},
        {0, false, "422 所选基础数据不存在"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(outcome(checkDict(*conn, table, c.id, c.alreadyReferenced)), c.expected)
          << dictKind(table).tableName << " id " << c.id << " referenced " << c.alreadyReferenced;
    }
  }
}

TEST_F(ReferenceDataTest, EnsureTagKeepsTheFirstSpellingPerNamespace) {
  auto conn = app_->db().acquire();
  auto first = ensureTag(*conn, kTagNamespaceRequirement, "Wi-Fi  Ready");
  ASSERT_TRUE(first);
  struct Case {
    std::string_view ns;
    std::string name;
    bool sameAsFirst;
  };
  // Spellings that differ in case, in full-width letters or in the kind and number of spaces are
  // one tag within a namespace. The same name in another namespace is a tag of its own.
  const Case cases[] = {
      {kTagNamespaceRequirement, "wi-fi ready", true},
      {kTagNamespaceRequirement, "ＷＩ－ＦＩ\u3000READY", true},
      {kTagNamespaceRequirement, "Wi-Fi Ready 2", false},
      {kTagNamespaceSection, "Wi-Fi Ready", false},
  };
  for (const auto& c : cases) {
    auto id = ensureTag(*conn, c.ns, c.name);
    ASSERT_TRUE(id) << c.name;
    EXPECT_EQ(*id == *first, c.sameAsFirst) << c.ns << " " << c.name;
  }
  // Later matches must not rewrite the stored name, so the double space of the first spelling is
  // still there.
  auto name = conn->queryText("SELECT name FROM tags WHERE id=?", *first);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "Wi-Fi  Ready");
  auto count = conn->queryInt64("SELECT COUNT(*) FROM tags");
  ASSERT_TRUE(count);
  // The first spelling, "Wi-Fi Ready 2" and the section's "Wi-Fi Ready"; the two matching
  // spellings added no row.
  EXPECT_EQ(*count, 3);
}

TEST_F(ReferenceDataTest, EnsureTagIsUndoneWithTheCallersTransaction) {
  auto conn = app_->db().acquire();
  {
    // ensureTag has to work inside the transaction open on its connection; if it committed by
    // itself, the count below would be 1.
    auto tx = db::Transaction::begin(*conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(ensureTag(*conn, kTagNamespaceSection, "接口"));
  }  // rolled back
  auto count = conn->queryInt64("SELECT COUNT(*) FROM tags");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0);
}

}  // namespace
}  // namespace vantrel::app
