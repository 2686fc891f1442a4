/*
 * Checks how a request finds its route and how a path is brought to canonical form. The first test
 * matches fresh requests against four routes and looks at the operation id and the decoded
 * parameter. The second runs cleanPath and isCleanPath over the same inputs, so that the two
 * cannot drift apart.
 */
#include "http/router.h"

#include <gtest/gtest.h>

using namespace vantrel::http;

TEST(Router, LiteralBeatsParameterAndHeadUsesGet) {
  Router router;
  auto noop = [](ResponseWriter&, Request&) {};
  // Added before the literal route it overlaps with, so "options" has to win by being literal and
  // not by coming first.
  router.add("GET", "/api/v1/requirements/{id}", "get_requirements_id", noop);
  router.add("GET", "/api/v1/requirements/options", "get_requirement_options", noop);
  router.add("GET", "/api/v1/requirements/by-code/{code}", "by_code", noop);
  // PUT has no literal "options" route, so there the same word is taken as the id.
  router.add("PUT", "/api/v1/requirements/{id}", "put_requirements_id", noop);
  struct Case {
    const char* method;
    const char* path;
    const char* op;  // nullptr: no route
    const char* param;
  };
  const Case cases[] = {
      {"GET", "/api/v1/requirements/options", "get_requirement_options", ""},
      {"GET", "/api/v1/requirements/12", "get_requirements_id", "12"},
      {"HEAD", "/api/v1/requirements/12", "get_requirements_id", "12"},
      {"PUT", "/api/v1/requirements/options", "put_requirements_id", "options"},
      {"DELETE", "/api/v1/requirements/5", nullptr, ""},
      {"GET", "/api/v1/requirements/by-code/SYS%2D1", "by_code", "SYS-1"},
      {"GET", "/api/v1/requirements/", nullptr, ""},
      {"GET", "/api/v1/requirements/1/2", nullptr, ""},
      {"GET", "/api/v1/requirements/%zz", nullptr, ""},
  };
  for (const auto& c : cases) {
    Request r;
    r.method = c.method;
    r.path = c.path;
    const Route* route = router.match(r);
    if (!c.op) {
      EXPECT_EQ(route, nullptr) << c.method << " " << c.path;
      continue;
    }
    ASSERT_NE(route, nullptr) << c.method << " " << c.path;
    EXPECT_EQ(route->operationId, c.op);
    // match() fills the parameters already decoded: "SYS%2D1" arrives as "SYS-1".
    if (*c.param) {
      EXPECT_EQ(r.params.at(0).second, c.param);
    }
  }
}

TEST(Router, CleanPath) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A ".." with nothing left to remove stays at the root, so "/a/../../b" gives "/b". A trailing
  // slash is kept, but a trailing "." or ".." leaves none.
  const Case cases[] = {{"/api/v1/health", "/api/v1/health"},
                        {"//api//v1", "/api/v1"},
                        {"/a/./b/", "/a/b/"},
                        {"/a/../../b", "/b"},
                        {"/a/.", "/a"},
                        {"", "/"},
                        {"/", "/"},
                        {"/a/", "/a/"},
                        {"/a//", "/a/"},
                        {"/a/b/..", "/a"},
                        {"/..", "/"},
                        {"a/b", "/a/b"},
                        {"/a/.b/..c", "/a/.b/..c"}};
  for (const auto& c : cases) {
    EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
    // The quick check agrees with building the canonical form.
    EXPECT_EQ(isCleanPath(c.in), c.out == std::string_view(c.in)) << c.in;
  }
}
