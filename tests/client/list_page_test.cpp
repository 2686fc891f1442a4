// Taking a list page apart in one pass: items keep their exact bytes, and `id` and `total` are
// the members a full reading of the page would give, whatever strings, nesting, escapes and
// white space stand around them.
#include "client/list_page.h"

#include <gtest/gtest.h>

#include "base/json_layout.h"

namespace vantrel::client {
namespace {

// What one scanned item must give: its exact bytes, the raw text of its own id, left empty when it
// has none, and whether it is free of white space outside strings.
struct Expected {
  std::string text;
  std::string id;
  bool compact = true;
};

// Each page is valid JSON, built so that a plain search for "id" or for a closing bracket would go
// wrong: brackets inside strings, ids of nested objects, escaped keys and repeated keys.
TEST(ListPage, FindsEveryItemItsIdAndTheTotal) {
  struct Case {
    std::string name;
    std::string page;
    std::vector<Expected> items;
    // Raw text rather than a number, so -0 and even {} come back as written. No value means that
    // the page has no total, which differs from an empty one.
    std::optional<std::string> total;
  } cases[] = {
      {"plain",
       R"({"items":[{"id":1,"name":"a"},{"id":2}],"total":2,"page":1})",
       {{R"({"id":1,"name":"a"})", "1"}, {R"({"id":2})", "2"}},
       "2"},
      {"strings holding brackets, quotes and escapes",
       R"({"items":[{"name":"}],{\"id\":9,[","id":3,"x":"\\"},{"a":"\\\"}","id":4}],"total":2})",
       {{R"({"name":"}],{\"id\":9,[","id":3,"x":"\\"})", "3"}, {R"({"a":"\\\"}","id":4})", "4"}},
       "2"},
      {"an id inside a nested object or array is not the item's",
       R"({"items":[{"sections":[{"id":7}],"doc":{"id":8},"id":5}],"total":1})",
       {{R"({"sections":[{"id":7}],"doc":{"id":8},"id":5})", "5"}},
       "1"},
      {"an item without an id, and one that is not an object",
       R"({"items":[{"name":"x"},[1,{"id":2}],"id",7],"total":4})",
       {{R"({"name":"x"})", ""}, {R"([1,{"id":2}])", ""}, {R"("id")", ""}, {"7", ""}},
       "4"},
      {"numbers kept as written",
       R"({"items":[{"id":123456789012345678901234567890,"v":1e400}],"total":-0})",
       {{R"({"id":123456789012345678901234567890,"v":1e400})", "123456789012345678901234567890"}},
       "-0"},
      {"white space everywhere",
       " \r\n{ \"total\" :\t3 , \"items\" : [ { \"id\" : 1 } ,\n{\"id\":2,\"s\":\" a b \"} , "
       "{\"k\":[ 1 ,2],\"id\":3}\t] }\n",
       {{"{ \"id\" : 1 }", "1", false},
        {"{\"id\":2,\"s\":\" a b \"}", "2", true},
        {"{\"k\":[ 1 ,2],\"id\":3}", "3", false}},
       "3"},
      {"a key given twice keeps its later value",
       R"({"items":[{"id":1,"id":2}],"total":5,"total":1,"items":[{"id":6}]})",
       {{R"({"id":6})", "6"}},
       "1"},
      {"escaped keys are matched decoded",
       R"({"\u0069tems":[{"i\u0064":11}],"tot\u0061l":1})",
       {{R"({"i\u0064":11})", "11"}},
       "1"},
      {"keys that only resemble",
       R"({"items ":[],"Items":1,"items":[{"ID":1,"idx":2}],"totals":1})",
       {{R"({"ID":1,"idx":2})", ""}},
       std::nullopt},
      {"an item key that is not UTF-8 hides its id",
       "{\"items\":[{\"id\":1,\"\xff\":0}]}",
       {{"{\"id\":1,\"\xff\":0}", ""}},
       std::nullopt},
      {"null items and no total", R"({"items":null})", {}, std::nullopt},
      {"empty items and objects",
       R"({"items":[{},[],{"id":0}],"total":{}})",
       {{"{}", ""}, {"[]", ""}, {R"({"id":0})", "0"}},
       "{}"},
      {"UTF-8 and escapes in values",
       "{\"items\":[{\"id\":1,\"name\":\"基准需求 "
       "\\u003c&\\ud83d\\ude00\xe2\x89\xa4\"}],\"total\":1}",
       {{"{\"id\":1,\"name\":\"基准需求 \\u003c&\\ud83d\\ude00\xe2\x89\xa4\"}", "1"}},
       "1"},
  };
  // One page object is reused for all cases, so items or a total left over from the previous scan
  // would show up as a mismatch.
  ListPage page;
  for (const auto& c : cases) {
    // Guards the table itself: the scan is only tried on text that the validity check accepts,
    // including a key with a byte that is not UTF-8.
    ASSERT_EQ(json::validityFault(c.page), "") << c.name;
    ASSERT_EQ(scanListPage(c.page, page), PageShape::Ok) << c.name;
    // Must stop the test on a mismatch, because the loop below indexes both lists by the expected
    // count.
    ASSERT_EQ(page.items.size(), c.items.size()) << c.name;
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(page.items[i].text, c.items[i].text) << c.name << " item " << i;
      EXPECT_EQ(page.items[i].id, c.items[i].id) << c.name << " item " << i;
      EXPECT_EQ(page.items[i].compact, c.items[i].compact) << c.name << " item " << i;
    }
    EXPECT_EQ(page.total, c.total) << c.name;
  }
}

// A repeated items member is judged by its last value: [] followed by 0 is refused, 0 followed by
// [] is fine. A page without items still counts as Ok. A key that is not UTF-8 at the top level
// spoils the whole page, whereas inside an item it only hides that item's id.
TEST(ListPage, PagesOfAnotherShapeAreTold) {
  struct Case {
    std::string page;
    PageShape shape;
  } cases[] = {
      {"[]", PageShape::NotAnObject},
      {R"("items")", PageShape::NotAnObject},
      {" 3 ", PageShape::NotAnObject},
      {"{\"\xff\":1,\"items\":[]}", PageShape::NotAnObject},
      {R"({"items":{"id":1}})", PageShape::ItemsNotAnArray},
      {R"({"items":"[]"})", PageShape::ItemsNotAnArray},
      {R"({"items":[],"items":0})", PageShape::ItemsNotAnArray},
      {R"({"items":0,"items":[]})", PageShape::Ok},
      {R"({})", PageShape::Ok},
  };
  ListPage page;
  for (const auto& c : cases) {
    ASSERT_EQ(json::validityFault(c.page), "") << c.page;
    EXPECT_EQ(scanListPage(c.page, page), c.shape) << c.page;
  }
}

// The compact flag decides whether an item is copied as it is; copying must equal laying it out.
TEST(ListPage, CompactItemsAreTheirOwnCompactLayout) {
  // Only the first item is compact: its spaces stand inside strings. The others each have one
  // space outside a string, placed after the opening brace, after a comma, before a colon and
  // before the closing brace.
  const std::string pageText =
      R"({"items":[{"id":1,"s":"a b\t\"c\" ","n":[1,{"x":null}],"e":{}},)"
      R"({ "id":2},{"id":3,"n":[1, 2]},{"id":4,"o":{"p" :1}},{"id":5,"o":{"p":1} }],"total":5})";
  ListPage page;
  ASSERT_EQ(scanListPage(pageText, page), PageShape::Ok);
  ASSERT_EQ(page.items.size(), 5u);
  for (const ListItem& item : page.items) {
    std::string laidOut;
    // The layout arrives in pieces, so they are joined before the comparison.
    json::layout(item.text, "", [&](std::string_view piece) {
      laidOut.append(piece);
      return true;
    });
    // Checks both directions: a compact item must equal its layout, and one marked otherwise must
    // differ from it.
    EXPECT_EQ(item.compact, laidOut == item.text) << item.text;
  }
}

}  // namespace
}  // namespace vantrel::client
