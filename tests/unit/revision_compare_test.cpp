/*
 * Pins down two views of the difference between two states of a requirement: a flat list of
 * changes from summarizeChanges, and old and new values with text segments from
 * compareRequirements. The tests start from fixture() and edit a copy, so an expected result holds
 * nothing but the edit. The first argument is the side changed from, and swapping the two reverses
 * the result. Results are compared as parsed JSON values: the order of keys in an object does not
 * matter, but the order of entries in an array does.
 */
#include "app/revision_compare.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <functional>
#include <string>

using namespace vantrel;
using app::Requirement;
using app::Section;

namespace {

// Builds a section whose HTML is its text in one paragraph, so the two agree until a test edits
// one of them. Setting content_text alone afterwards leaves the old HTML in place.
Section section(int64_t id, std::string tag, std::string text, bool isDefault = false,
                bool isSummary = false) {
  Section s;
  s.id = id;
  s.tag = std::move(tag);
  s.is_default = isDefault;
  s.is_summary = isSummary;
  // The HTML must be put together before the next line moves text away.
  s.content_html = "<p>" + text + "</p>";
  s.content_text = std::move(text);
  return s;
}

app::Document document(int64_t id, std::string name) {
  app::Document d;
  d.id = id;
  d.original_name = std::move(name);
  d.state = "active";
  return d;
}

// A requirement with a summary, the default section and two special sections.
Requirement fixture() {
  Requirement r;
  r.id = 5;
  r.version = 3;
  r.name = "制动系统";
  r.status = "active";
  r.type_id = 1;
  r.type_name = "功能";
  r.registered_on = "2026-01-02";
  r.platform_scope = "selected";
  r.platforms = {{1, "P1", "平台一", 0, true}};
  r.model_scope = "all";
  r.tags = {"安全", "底盘"};
  r.documents = {document(9, "a.pdf")};
  // Ids 11 to 14 stand at positions 0 to 3. The positions in the expected results count from 0 in
  // this order, and section 12 is the default one, with an empty tag.
  r.sections = {section(11, "摘要", "概要", false, true), section(12, "", "默认描述 text", true),
                section(13, "接口", "CAN 总线"), section(14, "性能", "响应 100 ms")};
  return r;
}

// Lists the section ids in order for a failure message, such as "11 12 13 14 " for the fixture.
std::string sections(const Requirement& r) {
  std::string s;
  for (const auto& x : r.sections) s += std::to_string(x.id) + " ";
  return s;
}

}  // namespace

TEST(SummarizeChanges, OneCasePerKindOfChange) {
  struct Case {
    const char* what;
    // Changes a fresh fixture in place; indexes used in it refer to the fixture's order until the
    // edit itself moves or erases sections.
    std::function<void(Requirement&)> edit;
    const char* want;
  };
  const Case cases[] = {
      {"identical", [](Requirement&) {}, "[]"},
      {"version and times alone",
       [](Requirement& r) {
         // None of these three counts as a change of content, so the summary stays empty although
         // the states differ.
         r.version = 9;
         r.updated_at = "2026-12-18T06:00:00Z";
         r.documents[0].reference_count = 4;
       },
       "[]"},
      {"name", [](Requirement& r) { r.name = "制动系统 v2"; },
       R"([{"field":"name","action":"changed"}])"},
      {"status", [](Requirement& r) { r.status = "inactive"; },
       R"([{"field":"status","action":"changed","from":"active","to":"inactive"}])"},
      {"type", [](Requirement& r) { r.type_id = 2, r.type_name = "性能"; },
       R"([{"field":"type","action":"changed"}])"},
      {"type renamed in its dictionary", [](Requirement& r) { r.type_name = "功能需求"; }, "[]"},
      {"registered_on", [](Requirement& r) { r.registered_on = "2026-02-03"; },
       R"([{"field":"registered_on","action":"changed"}])"},
      {"platform scope and its list, in field order",
       [](Requirement& r) {
         r.platform_scope = "all";
         // The scope entry carries from and to, while the list entry carries counts: one platform
         // before and none after gives added 0 and removed 1.
         r.platforms.clear();
       },
       R"([{"field":"platform_scope","action":"changed","from":"selected","to":"all"},
           {"field":"platforms","action":"changed","added":0,"removed":1}])"},
      {"models added",
       [](Requirement& r) {
         r.model_scope = "selected";
         r.models = {{3, "M3", "机型三", 0, true}, {4, "M4", "机型四", 1, true}};
       },
       R"([{"field":"model_scope","action":"changed","from":"all","to":"selected"},
           {"field":"models","action":"changed","added":2,"removed":0}])"},
      {"a tag replaced", [](Requirement& r) { r.tags[1] = "制动"; },
       R"([{"field":"tags","action":"changed","added":1,"removed":1}])"},
      {"a document renamed in the library",
       [](Requirement& r) { r.documents[0].original_name = "b.pdf"; }, "[]"},
      {"documents",
       [](Requirement& r) {
         // Documents are told apart by id: 9 is gone, 10 and 11 are new, hence two added and one
         // removed. The case above renames document 9 and yields nothing.
         r.documents = {document(10, "c.pdf"), document(11, "d.pdf")};
       },
       R"([{"field":"documents","action":"changed","added":2,"removed":1}])"},
      {"section edited", [](Requirement& r) { r.sections[2].content_text = "LIN 总线"; },
       R"([{"field":"section","action":"edited","section_id":13,"tag":"接口","is_default":false,"is_summary":false}])"},
      {"section formatting alone",
       [](Requirement& r) { r.sections[2].content_html = "<p><b>CAN</b> 总线</p>"; },
       R"([{"field":"section","action":"edited","section_id":13,"tag":"接口","is_default":false,"is_summary":false}])"},
      {"section retagged", [](Requirement& r) { r.sections[3].tag = "性能指标"; },
       R"([{"field":"section","action":"retagged","section_id":14,"tag":"性能指标","is_default":false,"is_summary":false}])"},
      {"summary flag", [](Requirement& r) { r.sections[0].is_summary = false; },
       R"([{"field":"section","action":"retagged","section_id":11,"tag":"摘要","is_default":false,"is_summary":false}])"},
      {"two sections swapped: one moved",
       [](Requirement& r) { std::swap(r.sections[2], r.sections[3]); },
       R"([{"field":"section","action":"moved","section_id":14,"tag":"性能","is_default":false,"is_summary":false}])"},
      {"a section added before others moves none",
       [](Requirement& r) {
         // Sections 13 and 14 shift from positions 2 and 3 to 3 and 4 but keep their order among
         // the sections present on both sides, so no move is reported.
         r.sections.insert(r.sections.begin() + 2, section(20, "安全", "新内容"));
       },
       R"([{"field":"section","action":"added","section_id":20,"tag":"安全","is_default":false,"is_summary":false}])"},
      {"removed last, older state; others in the newer order",
       [](Requirement& r) {
         // Erasing section 11 first shifts the rest down, so index 1 below is section 13 and index
         // 0 is section 12. The edits are made in the order 13, 12, yet the entries must come out
         // as 12, 13, with the removed section after them.
         r.sections.erase(r.sections.begin());
         r.sections[1].content_text = "x";
         r.sections[0].content_text = "y";
         r.name = "新";
       },
       R"([{"field":"name","action":"changed"},
           {"field":"section","action":"edited","section_id":12,"tag":"","is_default":true,"is_summary":false},
           {"field":"section","action":"edited","section_id":13,"tag":"接口","is_default":false,"is_summary":false},
           {"field":"section","action":"removed","section_id":11,"tag":"摘要","is_default":false,"is_summary":true}])"},
      {"edited and retagged both said",
       [](Requirement& r) {
         r.sections[2].tag = "总线";
         r.sections[2].content_text = "CAN FD";
       },
       R"([{"field":"section","action":"edited","section_id":13,"tag":"总线","is_default":false,"is_summary":false},
           {"field":"section","action":"retagged","section_id":13,"tag":"总线","is_default":false,"is_summary":false}])"},
      {"new section id with the same tag is another section",
       [](Requirement& r) { r.sections[3].id = 30; },
       R"([{"field":"section","action":"added","section_id":30,"tag":"性能","is_default":false,"is_summary":false},
           {"field":"section","action":"removed","section_id":14,"tag":"性能","is_default":false,"is_summary":false}])"},
  };
  for (const auto& c : cases) {
    // Both states are rebuilt for each case, so no edit carries over into the next one.
    const Requirement before = fixture();
    Requirement after = fixture();
    c.edit(after);
    const auto got = app::summarizeChanges(before, after);
    EXPECT_EQ(boost::json::value(got), boost::json::parse(c.want))
        << c.what << ": " << boost::json::serialize(got) << " sections " << sections(after);
  }
}

TEST(CompareRequirements, IdenticalHasNoChanges) {
  const auto got = app::compareRequirements(fixture(), fixture());
  EXPECT_EQ(boost::json::value(got), boost::json::parse(R"({"fields":[],"sections":[]})"));
}

// The edits below are made in another order than the expected entries, which shows that the order
// comes from the fields and not from the edits.
TEST(CompareRequirements, FieldsShowOldAndNewValuesInFieldOrder) {
  Requirement to = fixture();
  // Unlike the summary's counts, this result shows the whole list on both sides, so document 9
  // appears under old and new.
  to.documents = {document(9, "a.pdf"), document(12, "规格.docx")};
  to.tags = {"安全"};
  to.type_id = 2;
  to.type_name = "性能";
  to.status = "inactive";
  to.name = "制动";
  const auto got = app::compareRequirements(fixture(), to);
  EXPECT_EQ(boost::json::value(got), boost::json::parse(R"({"fields":[
      {"field":"name","old":"制动系统","new":"制动"},
      {"field":"status","old":"active","new":"inactive"},
      {"field":"type","old":"功能","new":"性能"},
      {"field":"tags","old":["安全","底盘"],"new":["安全"]},
      {"field":"documents","old":["a.pdf"],"new":["a.pdf","规格.docx"]}],
    "sections":[]})"))
      << boost::json::serialize(got);
}

TEST(CompareRequirements, SectionsMatchedByIdWithTextDifferences) {
  Requirement to = fixture();
  // Text is compared in pieces larger than a letter: CAN and LIN share the N but are replaced
  // whole, and " 总线" is kept.
  to.sections[2].content_text = "LIN 总线";
  to.sections[2].content_html = "<p>LIN 总线</p>";
  to.sections[1].content_html = "<p><b>默认描述</b> text</p>";  // formatting alone
  std::swap(to.sections[2], to.sections[3]);                    // 14 now before 13
  // Appended at index 4, this section ends at position 3 once the summary is erased.
  to.sections.push_back(section(20, "安全", "新 text"));
  // Erased last, since the edits above use the fixture's indexes. The new order is 12, 14, 13, 20.
  // Among the kept sections 14 alone counts as moved: 12 goes from position 1 to 0 just because
  // the summary before it is gone.
  to.sections.erase(to.sections.begin());  // the summary
  const auto got = app::compareRequirements(fixture(), to);
  EXPECT_EQ(boost::json::value(got), boost::json::parse(R"({"fields":[],"sections":[
      {"section_id":12,"change":"changed","moved":false,
       "old":{"tag":"","is_default":true,"is_summary":false,"position":1},
       "new":{"tag":"","is_default":true,"is_summary":false,"position":0},
       "html_changed":true,"segments":[{"op":"kept","text":"默认描述 text"}]},
      {"section_id":14,"change":"changed","moved":true,
       "old":{"tag":"性能","is_default":false,"is_summary":false,"position":3},
       "new":{"tag":"性能","is_default":false,"is_summary":false,"position":1},
       "html_changed":false,"segments":[{"op":"kept","text":"响应 100 ms"}]},
      {"section_id":13,"change":"changed","moved":false,
       "old":{"tag":"接口","is_default":false,"is_summary":false,"position":2},
       "new":{"tag":"接口","is_default":false,"is_summary":false,"position":2},
       "html_changed":true,"segments":[{"op":"deleted","text":"CAN"},{"op":"inserted","text":"LIN"},
                                       {"op":"kept","text":" 总线"}]},
      {"section_id":20,"change":"added","moved":false,"old":null,
       "new":{"tag":"安全","is_default":false,"is_summary":false,"position":3},
       "html_changed":true,"segments":[{"op":"inserted","text":"新 text"}]},
      {"section_id":11,"change":"removed","moved":false,
       "old":{"tag":"摘要","is_default":false,"is_summary":true,"position":0},"new":null,
       "html_changed":true,"segments":[{"op":"deleted","text":"概要"}]}]})"))
      << boost::json::serialize(got);
}

// From a later revision to an earlier one: how to go back.
TEST(CompareRequirements, ReversedDirectionShowsTheWayBack) {
  Requirement later = fixture();
  later.version = 7;
  later.status = "inactive";
  // The HTML is left as it was, so html_changed is false below while the segments differ. Going
  // back, "50" is deleted and "100" inserted.
  later.sections[3].content_text = "响应 50 ms";
  // Known to the later state alone, so on the way back it is reported as removed, from position 4,
  // with new as null.
  later.sections.push_back(section(20, "安全", "新"));
  const auto got = app::compareRequirements(later, fixture());
  EXPECT_EQ(boost::json::value(got), boost::json::parse(R"({"fields":[
      {"field":"status","old":"inactive","new":"active"}],"sections":[
      {"section_id":14,"change":"changed","moved":false,
       "old":{"tag":"性能","is_default":false,"is_summary":false,"position":3},
       "new":{"tag":"性能","is_default":false,"is_summary":false,"position":3},
       "html_changed":false,"segments":[{"op":"kept","text":"响应 "},{"op":"deleted","text":"50"},
                                        {"op":"inserted","text":"100"},{"op":"kept","text":" ms"}]},
      {"section_id":20,"change":"removed","moved":false,
       "old":{"tag":"安全","is_default":false,"is_summary":false,"position":4},"new":null,
       "html_changed":true,"segments":[{"op":"deleted","text":"新"}]}]})"))
      << boost::json::serialize(got);
  // The summary of the same step names the removed section with its older state.
  const auto summary = app::summarizeChanges(later, fixture());
  EXPECT_EQ(boost::json::value(summary), boost::json::parse(R"([
      {"field":"status","action":"changed","from":"inactive","to":"active"},
      {"field":"section","action":"edited","section_id":14,"tag":"性能","is_default":false,"is_summary":false},
      {"field":"section","action":"removed","section_id":20,"tag":"安全","is_default":false,"is_summary":false}])"))
      << boost::json::serialize(summary);
}
