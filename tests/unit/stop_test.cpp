// The one cancellation type: how a Stop ends, what it says why, and how derived ones follow.
#include "base/stop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace vantrel {
namespace {

using std::chrono::milliseconds;

// Builds Stops in various states and checks what stopped(), reason(), deadline(), wait() and
// waitFor() answer. The first test runs a table whose make functions return just the Stop to look
// at, so parents and copies they raised are already out of scope when the checks run. The next
// compares deadlines through nested withTimeout() calls. The last uses a real thread and clock,
// with limits far enough from the expected times to tolerate a slow machine.
TEST(Stop, EndsAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<Stop()> make;  // the Stop to look at, after whatever was done to it
    bool stopped;
    std::string_view reason;
  };
  const Case cases[] = {
      {"new", [] { return Stop(); }, false, ""},
      {"raised",
       [] {
         Stop s;
         s.raise();
         return s;
       },
       true, kStopRaised},
      {"raised twice",
       [] {
         Stop s;
         s.raise();
         s.raise();
         return s;
       },
       true, kStopRaised},
      {"deadline ahead", [] { return Stop().withTimeout(milliseconds(60000)); }, false, ""},
      {"deadline passed", [] { return Stop().withTimeout(milliseconds(0)); }, true, kStopDeadline},
      {"parent raised later",
       [] {
         Stop p;
         Stop c = p.withTimeout(milliseconds(60000));
         p.raise();
         return c;
       },
       true, kStopRaised},
      {"parent raised before",
       [] {
         Stop p;
         p.raise();
         return p.withTimeout(milliseconds(60000));
       },
       true, kStopRaised},
      {"grandparent raised",
       [] {
         Stop g;
         // The Stop between g and c is a temporary that is gone before g.raise(), so the raise has
         // to reach c although the test no longer holds the link between them.
         Stop c = g.withTimeout(milliseconds(60000)).withTimeout(milliseconds(60000));
         g.raise();
         return c;
       },
       true, kStopRaised},
      {"child raised, parent runs on",
       [] {
         Stop p;
         // A raise travels from parent to child and not back, so ending this temporary child must
         // leave p running.
         p.withTimeout(milliseconds(60000)).raise();
         return p;
       },
       false, ""},
      {"parent's deadline is the child's",
       [] { return Stop().withTimeout(milliseconds(0)).withTimeout(milliseconds(60000)); }, true,
       kStopDeadline},
      {"a copy shares the state",
       [] {
         Stop s;
         Stop copy = s;
         copy.raise();
         return s;
       },
       true, kStopRaised},
  };
  for (const auto& c : cases) {
    const Stop s = c.make();
    EXPECT_EQ(s.stopped(), c.stopped) << c.name;
    EXPECT_EQ(s.reason(), c.reason) << c.name;
    // waitFor returns whether the Stop has ended, so a running one gives false once the
    // millisecond is over, even with a deadline 60 s ahead.
    EXPECT_EQ(s.waitFor(milliseconds(1)), c.stopped) << c.name;
  }
}

TEST(Stop, DeadlinesTakeTheEarliest) {
  const Stop none;
  EXPECT_FALSE(none.deadline());
  const Stop soon = none.withTimeout(milliseconds(1000));
  // Asking for 60 s under a parent that ends after 1 s yields exactly the parent's time point,
  // hence the equality below; asking for 10 ms yields an earlier one.
  const Stop later = soon.withTimeout(milliseconds(60000));
  const Stop sooner = soon.withTimeout(milliseconds(10));
  ASSERT_TRUE(soon.deadline() && later.deadline() && sooner.deadline());
  EXPECT_EQ(*later.deadline(), *soon.deadline());
  EXPECT_LT(*sooner.deadline(), *soon.deadline());
}

TEST(Stop, WaitersWakeWhenItEnds) {
  Stop root;
  const Stop child = root.withTimeout(milliseconds(60000));
  const auto began = Stop::Clock::now();
  std::thread raiser([&] {
    std::this_thread::sleep_for(milliseconds(100));
    root.raise();
  });
  // This wait has no limit of its own and returns through the raise from the other thread. The
  // child's waitFor then finds its parent ended; had it slept its full 60 s, the 30 s check below
  // would fail.
  root.wait();
  EXPECT_TRUE(child.waitFor(milliseconds(60000)));
  raiser.join();
  EXPECT_LT(Stop::Clock::now() - began, milliseconds(30000));

  // A deadline ends waitFor at the deadline, not at the end of the wait asked for.
  const Stop limited = Stop().withTimeout(milliseconds(100));
  const auto start = Stop::Clock::now();
  EXPECT_TRUE(limited.waitFor(milliseconds(60000)));
  EXPECT_LT(Stop::Clock::now() - start, milliseconds(30000));
  EXPECT_FALSE(Stop().waitFor(milliseconds(20)));
}

}  // namespace
}  // namespace vantrel
