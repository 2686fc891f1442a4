#include "db/sqlite.h"

#include <gtest/gtest.h>

#include "support/process.h"

using namespace vantrel;

TEST(Sqlite, StatementsBeyondTheCacheAndNestedUseStillWork) {
  testing_support::TempDir dir;
  auto db = db::Database::open(dir.path() + "/t.db");
  ASSERT_TRUE(db.ok());
  auto conn = (*db)->acquire();
  ASSERT_TRUE(conn->execScript("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1), (2);").ok());
  // Texts that vary with the input, as lists with one placeholder per item do.
  for (int n = 1; n <= 700; ++n) {
    std::string sql = "SELECT count(*) FROM t WHERE v IN (?";
    for (int i = 1; i < n; ++i) sql += ",?";
    sql += ")";
    auto st = conn->prepare(sql);
    ASSERT_TRUE(st.ok()) << n;
    st->bind(1, int64_t{1});
    auto row = st->step();
    ASSERT_TRUE(row.ok() && *row);
    EXPECT_EQ(st->int64(0), 1);
  }
  // The same text while its cached statement is still in use.
  auto outer = conn->prepare("SELECT v FROM t ORDER BY v");
  ASSERT_TRUE(outer.ok());
  ASSERT_TRUE(*outer->step());
  auto inner = conn->prepare("SELECT v FROM t ORDER BY v");
  ASSERT_TRUE(inner.ok());
  ASSERT_TRUE(*inner->step());
  EXPECT_EQ(outer->int64(0), inner->int64(0));
  auto missing = conn->queryInt64("SELECT v FROM t WHERE v = 99");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().isNoRows());
}
