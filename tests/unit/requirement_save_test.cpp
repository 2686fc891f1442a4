// The save transaction driven in-process, where the client's disappearance can be staged.
#include <gtest/gtest.h>

#include <atomic>

#include "app/app.h"
#include "support/fake_http.h"
#include "support/process.h"

using namespace vantrel;

// Sends one submission twice through the in-process app, first with the clientGone flag set, then
// with it cleared. The first pass must leave no requirement, no submission row and no advanced
// domain counter. The second reuses the same submission key and must answer 201 with one stored
// row, so the abandoned attempt may not have claimed that key.
TEST(RequirementSave, ClientGoneBeforeCommitStoresNothing) {
  testing_support::TempDir dir;
  Logger logger(-1);
  app::Config config;
  config.DataDir = dir.path() + "/data";
  auto opened = app::App::Open(config, logger);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  auto& application = **opened;
  const std::string body =
      R"({"submission_key":"gone","domain_id":1,"name":"n","status":"active","type_id":1,)"
      R"("registered_on":"2026-01-01","sections":[{"is_default":true,"content_html":"<p>x</p>"}]})";
  auto count = [&] {
    auto conn = application.db().acquire();
    return *conn->queryInt64("SELECT count(*) FROM requirements");
  };

  std::atomic<bool> gone{true};
  testing_support::FakeRequest left(body, "POST", "/api/v1/requirements");
  left.request.clientGone = &gone;
  testing_support::RecordingWriter w1;
  application.serveHTTP(w1, left.request);
  EXPECT_EQ(count(), 0);
  {
    auto conn = application.db().acquire();
    EXPECT_EQ(*conn->queryInt64("SELECT count(*) FROM requirement_submissions"), 0);
    // SUM over an empty table is NULL, hence the COALESCE; a total above 0 would mean the
    // abandoned save had used up a code number.
    EXPECT_EQ(*conn->queryInt64("SELECT COALESCE(SUM(last_number),0) FROM domain_counters"), 0);
  }

  gone = false;
  testing_support::FakeRequest stayed(body, "POST", "/api/v1/requirements");
  stayed.request.clientGone = &gone;
  testing_support::RecordingWriter w2;
  application.serveHTTP(w2, stayed.request);
  EXPECT_EQ(w2.status, 201) << w2.body;
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(application.Close().ok());
}
