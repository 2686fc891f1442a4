// The keyword index against the plain statements: random requirements with mixed scripts, ASCII
// case, LIKE escape characters, NUL and invalid UTF-8, queried through the list, navigation and
// options endpoints and through the LIKE and window statements on the same data.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/requirement_query.h"
#include "app/requirement_search.h"
#include "base/text.h"
#include "support/fake_http.h"
#include "support/percent_encode.h"
#include "support/process.h"

using namespace vantrel;
using testing_support::percentEncode;
namespace bj = boost::json;

namespace {

// Pieces of text, chosen to put ASCII case, non-ASCII case pairs, LIKE escapes, FTS5 syntax,
// combining marks, U+FFFD and four-byte characters next to each other.
const std::vector<std::string> kPieces = {"a",   "A",   "b",    "B",  "c",         "x",
                                          "X",   "sys", "SYS",  "Sy", "需",        "求",
                                          "同",  "步",  "电源", "%",  "_",         "\\",
                                          "\"",  "'",   " ",    "-",  "0",         "1",
                                          "9",   "Ä",   "ä",    "É",  "é",         "Σ",
                                          "σ",   "ς",   "İ",    "i",  "ı",         "ß",
                                          "ẞ",   "Ａ",  "ａ",   "😀",  "e\xcc\x81", "\xef\xbf\xbd",
                                          "\t",  "{",   "}",    "*",  "(",         ":",
                                          "AND", "OR",  "NEAR"};
// Bytes that only other writers store: NUL, the index's separator, invalid UTF-8, U+FFFE.
const std::vector<std::string> kRawPieces = {
    std::string("\0", 1), "\x01", "\xff", "\xc3", "\xed\xa0\x80", "\xc1\x81", "\xef\xbf\xbe"};

// Checks the keyword search endpoints by differential testing: random rows and filters go in, and
// the answers must equal those of plain SQL run on the same database. Generator supplies seeded
// choices, and the fixture turns them into table rows and Filter values. Each filter is sent as a
// query string through serveHTTP and also handed to the reference statements. The comparison is
// repeated while the index is behind, after a refresh, after API saves and after a restart. The
// last test edits the database file through bare sqlite3 between two openings of the app.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  // Yields 0 to n-1. n must be positive, since 0 would divide by zero. The mt19937 sequence is
  // fixed by the C++ standard and the plain modulo keeps it so, where a library distribution could
  // differ between platforms.
  int below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  // Joins 0 to maxPieces pieces, so the result may be empty. With raw set, about 4 in 100 pieces
  // come from kRawPieces, and the text may then hold NUL or invalid UTF-8.
  std::string text(int maxPieces, bool raw) {
    std::string s;
    for (int i = 0, n = below(maxPieces + 1); i < n; ++i) {
      s += raw && chance(4) ? kRawPieces[below(static_cast<int>(kRawPieces.size()))]
                            : kPieces[below(static_cast<int>(kPieces.size()))];
    }
    return s;
  }
  // The vector must not be empty, because below(0) is invalid. The result refers into v and lasts
  // only as long as v does.
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(static_cast<int>(v.size()))];
  }

 private:
  std::mt19937 rng_;
};

// Puts a comma before every id but the first: {4,7,9} gives "4,7,9", and an empty list gives an
// empty string.
std::string idList(const std::vector<int64_t>& ids) {
  std::string s;
  for (int64_t id : ids) s += (s.empty() ? "" : ",") + std::to_string(id);
  return s;
}

// Today's order texts, written out.
std::string referenceOrder(const app::Filter& f) {
  // Any sort_order other than "desc" sorts ascending, and any sort_by not handled below falls
  // through to the code order. All three orders end in r.id, which makes them total, so equal
  // names or times cannot swap places between two statements.
  std::string d = f.sort_order == "desc" ? " DESC" : " ASC";
  if (f.sort_by == "name") return "r.name COLLATE NOCASE" + d + ",r.id" + d;
  // The trailing Z has to go before comparing: '.' sorts before 'Z', so "00:00:00.5Z" would come
  // ahead of "00:00:00Z". Without it, "00:00:00" is a prefix of "00:00:00.5" and sorts first, as
  // time does.
  if (f.sort_by == "created_at") return "rtrim(r.created_at,'Z')" + d + ",r.id" + d;
  // Stripping the digits leaves the prefix, "SYSTEM-0012" becoming "SYSTEM-", and the sequence
  // then sorts as a number. As text, "SYSTEM-10000" would come before "SYSTEM-9999".
  return "rtrim(r.requirement_code,'0123456789')" + d + ",r.domain_sequence" + d + ",r.id" + d;
}

// total counts all matches while ids holds one page in order, so equality also catches a wrong
// sort.
struct ListAnswer {
  int64_t total = 0;
  std::vector<int64_t> ids;
  bool operator==(const ListAnswer&) const = default;
};

// All zeros stands for an id outside the filtered list; a row inside it has a position of at least
// 1.
struct NavAnswer {
  int64_t previous = 0, next = 0, position = 0, total = 0;
  bool operator==(const NavAnswer&) const = default;
};

// GoogleTest finds these operators through the argument types and uses them to print both sides
// when a comparison fails.
std::ostream& operator<<(std::ostream& o, const ListAnswer& a) {
  o << "total " << a.total << " ids";
  for (int64_t id : a.ids) o << " " << id;
  return o;
}
std::ostream& operator<<(std::ostream& o, const NavAnswer& a) {
  return o << "previous " << a.previous << " next " << a.next << " position " << a.position
           << " total " << a.total;
}

// Fixture around one app on a temporary directory. seedReference and insertRaw have to run before
// compare, because keywords, probes and tag filters are picked from the id vectors they fill.
class SearchDifferential : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  // app_ is still null when the first open() failed, and there is nothing to close then.
  void TearDown() override {
    if (app_) {
      ASSERT_TRUE(app_->Close().ok());
    }
  }
  // Doubles as a restart: a running app is closed first and the same data directory is opened
  // again, so the rows survive and the start-up work runs on them.
  void open() {
    if (app_) {
      ASSERT_TRUE(app_->Close().ok());
    }
    app::Config config;
    config.DataDir = dir_.path() + "/data";
    auto opened = app::App::Open(config, logger_);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    app_ = std::move(*opened);
  }

  // Runs one statement with text and integer values; fails the test on error.
  template <class... A>
  void sql(const std::string& statement, const A&... args) {
    auto conn = app_->db().acquire();
    auto done = conn->exec(statement, args...);
    ASSERT_TRUE(done.ok()) << statement << ": " << done.error().text();
  }

  // The query is set apart from the path because the request carries it twice, alone in rawQuery
  // and joined to the path in target.
  std::pair<int, std::string> call(const std::string& method, const std::string& path,
                                   const std::string& query, const std::string& body = "") {
    testing_support::FakeRequest req(body, method, path);
    req.request.rawQuery = query;
    req.request.target = query.empty() ? path : path + "?" + query;
    testing_support::RecordingWriter w;
    app_->serveHTTP(w, req.request);
    return {w.status, w.body};
  }

  // Reference data: three platforms, models, requirement tags and section tags; one more
  // domain whose code holds LIKE escapes.
  void seedReference() {
    for (int i = 1; i <= 3; ++i) {
      for (const char* table : {"platforms", "models"}) {
        sql(std::string("INSERT INTO ") + table +
                "(code,name,normalized_name,sort_order) VALUES(?,?,?,?)",
            "P" + std::to_string(i), "p" + std::to_string(i), "p" + std::to_string(i), i);
      }
      for (const char* ns : {"requirement", "section"}) {
        std::string name = std::string(ns) + std::to_string(i);
        sql("INSERT INTO tags(namespace,name,normalized_name) VALUES(?,?,?)", ns, name, name);
      }
    }
    // In LIKE the underscore matches any one character, so an unescaped "A_B" would also match
    // "AXB". insertRaw relies on this domain getting id 3, the place of "A_B" in its prefixes.
    sql("INSERT INTO functional_domains(code,name,normalized_name) VALUES('A_B','ab','ab')");
    auto conn = app_->db().acquire();
    sectionTags_.clear();
    auto st = conn->prepare("SELECT id FROM tags WHERE namespace='section' ORDER BY id");
    while (*st->step()) sectionTags_.push_back(st->int64(0));
    auto rt = conn->prepare("SELECT id FROM tags WHERE namespace='requirement' ORDER BY id");
    while (*rt->step()) requirementTags_.push_back(rt->int64(0));
  }

  // One requirement written straight into the tables, as another program would.
  void insertRaw(Generator& g) {
    // Domain ids run from 1 to 3 and index both sequences_ and prefixes, whose entry 0 is unused.
    // The counter is raised before use, so the first code of domain 1 is "SYSTEM-0001".
    int64_t domain = 1 + g.below(3);
    int64_t seq = ++sequences_[domain];
    const char* prefixes[] = {"", "SYSTEM", "TIMESYNC", "A_B"};
    char number[24];
    std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(seq));
    std::string code = std::string(prefixes[domain]) + "-" + number;
    std::string name = g.text(8, true);
    const std::vector<std::string> scopes = {"all", "selected", "unspecified"};
    std::string pscope = g.pick(scopes), mscope = g.pick(scopes);
    // Gives days 10 to 12 of January, February or March 2025. The filter bounds 2025-02-10 and
    // 2025-02-12 sit on generated days, so an inclusive and an exclusive comparison give different
    // answers.
    std::string date =
        "2025-0" + std::to_string(1 + g.below(3)) + "-1" + std::to_string(g.below(3));
    // Only four instants are shared among all rows, so sorting by created_at produces many ties
    // for r.id to settle. The fractions exercise the stripped Z in referenceOrder.
    const std::vector<std::string> instants = {"2026-01-01T00:00:00Z", "2026-01-01T00:00:00.5Z",
                                               "2026-01-01T00:00:00.25Z", "2026-01-02T00:00:00Z"};
    std::string created = g.pick(instants);
    sql("INSERT INTO requirements(requirement_code,domain_id,domain_sequence,name,status,type_id,"
        "registered_on,created_at,updated_at,platform_scope,model_scope) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?)",
        code, domain, seq, name, std::string(g.chance(70) ? "active" : "inactive"),
        int64_t{1 + g.below(3)}, date, created, created, pscope, mscope);
    // SQLite keeps the last rowid per connection. This must therefore run before another insert
    // and on the connection that sql() has just used.
    int64_t id = app_->db().acquire()->lastInsertRowid();
    ids_.push_back(id);
    // Link rows are written only for the scope "selected"; their ids 1 to 3 rely on the rows
    // seedReference added.
    if (pscope == "selected")
      sql("INSERT INTO requirement_platforms VALUES(?,?)", id, int64_t{1 + g.below(3)});
    if (mscope == "selected")
      sql("INSERT INTO requirement_models VALUES(?,?)", id, int64_t{1 + g.below(3)});
    if (g.chance(50)) sql("INSERT INTO requirement_tags VALUES(?,?)", id, g.pick(requirementTags_));
    writeSections(g, id);
  }

  // Replaces all sections of one requirement, so it serves both for the first insert and for a
  // later edit. With an 80% chance of a default section and 40% for each of three tags, about 4%
  // of requirements (0.2 × 0.6³) end up with none.
  void writeSections(Generator& g, int64_t id) {
    sql("DELETE FROM description_sections WHERE requirement_id=?", id);
    if (g.chance(80)) {
      sql("INSERT INTO description_sections(requirement_id,is_default,section_tag_id,content_html,"
          "content_text,sort_order) VALUES(?,1,NULL,'',?,0)",
          id, g.text(20, true));
    }
    for (size_t t = 0; t < sectionTags_.size(); ++t) {
      if (!g.chance(40)) continue;
      sql("INSERT INTO description_sections(requirement_id,is_default,section_tag_id,content_html,"
          "content_text,sort_order) VALUES(?,0,?,'',?,?)",
          id, sectionTags_[t], g.text(20, true), static_cast<int64_t>(t));
    }
  }

  // An error in the refresh returns before commit, so the caller sees the failure and the
  // transaction is not committed.
  Status refresh() {
    auto conn = app_->db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn, true));
    TRY(app::refreshRequirementSearch(*conn));
    return tx.commit();
  }

  // A keyword: mostly a piece of a stored text with its ASCII case changed, sometimes a made-up
  // one, blank, or padded with white space.
  std::string keyword(Generator& g) {
    // Of ten kinds, 0 is blank, 1 to 6 cut from stored text, and 7 to 9 are made up, with 9 also
    // padded.
    int kind = g.below(10);
    if (kind == 0) return g.chance(50) ? "" : " \t";
    std::string k;
    if (kind <= 6) {
      auto conn = app_->db().acquire();
      // The second draw happens only if the first fails, which gives about 30% names, 21% codes
      // and 49% section texts.
      const char* column = g.chance(30)   ? "r.name"
                           : g.chance(30) ? "r.requirement_code"
                                          : "s.content_text";
      auto st = conn->prepare(std::string("SELECT ") + column +
                              " FROM requirements r LEFT JOIN description_sections s ON "
                              "s.requirement_id=r.id WHERE r.id=?");
      st->bind(1, g.pick(ids_));
      // The LEFT JOIN yields a NULL text for a requirement without sections, which is read as an
      // empty source and leaves the keyword empty. Only the first joined row is used.
      std::string source = *st->step() && !st->isNull(0) ? st->text(0) : "";
      std::vector<size_t> starts;  // character starts, read as the database reads them
      for (size_t pos = 0; pos < source.size();) {
        starts.push_back(pos);
        text::decodeRune(source, pos);
      }
      starts.push_back(source.size());
      if (starts.size() > 1) {
        // Cuts 1 to 20 whole characters, clamped to the end. For "A需b" the starts are 0, 1, 4 and
        // 5; from=1 and to=2 take the three bytes of "需". Cutting at plain byte offsets could
        // split a character.
        size_t from = g.below(static_cast<int>(starts.size()) - 1);
        size_t to = std::min(starts.size() - 1, from + 1 + g.below(20));
        k = source.substr(starts[from], starts[to] - starts[from]);
      }
      for (char& c : k) {
        // Flipping bit 0x20 swaps the case of an ASCII letter, 'a' (0x61) with 'A' (0x41). The
        // cast is needed because isalpha is undefined for negative char values.
        if (g.chance(50) && std::isalpha(static_cast<unsigned char>(c))) c ^= 0x20;
      }
    } else {
      k = g.text(6, g.chance(30));
    }
    if (kind == 9) k = (g.chance(50) ? " " : "\xe3\x80\x80") + k + " ";
    return k;
  }

  // Gives one to three ids, possibly repeated, such as {2,2}. With max 4 a platform or model list
  // can name an id beyond the three that were seeded.
  std::vector<int64_t> someIDs(Generator& g, int64_t max) {
    std::vector<int64_t> v;
    for (int i = 0, n = 1 + g.below(3); i < n; ++i) v.push_back(1 + g.below(static_cast<int>(max)));
    return v;
  }

  // Each condition is drawn on its own. About one filter in five (0.75 × 0.85⁸) has only the
  // keyword and the sort, while the others mix in further conditions.
  app::Filter filter(Generator& g) {
    app::Filter f;
    f.keyword = keyword(g);
    const std::vector<std::string> sorts = {"", "requirement_code", "name", "created_at"};
    const std::vector<std::string> orders = {"", "asc", "desc"};
    f.sort_by = g.pick(sorts);
    f.sort_order = g.pick(orders);
    if (g.chance(25)) f.status = g.chance(50) ? "active" : "inactive";
    if (g.chance(15)) f.date_from = "2025-02-10";
    if (g.chance(15)) f.date_to = "2025-02-12";
    if (g.chance(15)) f.domain_ids = someIDs(g, 3);
    if (g.chance(15)) f.type_ids = someIDs(g, 3);
    if (g.chance(15)) f.platform_ids = someIDs(g, 4);
    if (g.chance(15)) f.model_ids = someIDs(g, 4);
    if (g.chance(15)) f.tag_ids = requirementTags_;
    if (g.chance(15)) f.section_tag_ids = std::vector<int64_t>{g.pick(sectionTags_)};
    return f;
  }

  // Must carry every field that filter() sets. If one were left out, the endpoint would answer a
  // wider filter than the reference statements and the comparison would fail for no fault of the
  // index. Empty strings and unset lists are omitted; the keyword is sent even when blank.
  static std::string query(const app::Filter& f) {
    std::string q = "keyword=" + percentEncode(f.keyword);
    auto add = [&](const char* name, const std::string& value) {
      if (!value.empty()) q += std::string("&") + name + "=" + percentEncode(value);
    };
    add("sort_by", f.sort_by);
    add("sort_order", f.sort_order);
    add("status", f.status);
    add("date_from", f.date_from);
    add("date_to", f.date_to);
    auto list = [&](const char* name, const app::IDList& ids) {
      if (ids) q += std::string("&") + name + "=" + idList(*ids);
    };
    list("domain_ids", f.domain_ids);
    list("platform_ids", f.platform_ids);
    list("model_ids", f.model_ids);
    list("type_ids", f.type_ids);
    list("tag_ids", f.tag_ids);
    list("section_tag_ids", f.section_tag_ids);
    return q;
  }

  // Today's count and page statements.
  ListAnswer referenceList(const app::Filter& f, int64_t limit, int64_t offset) {
    // The count and the page share the same conditions and arguments, so total and ids describe
    // one filter.
    auto conn = app_->db().acquire();
    auto where = app::filterSQL(f);
    EXPECT_TRUE(where.ok());
    ListAnswer a;
    auto count = conn->prepare("SELECT COUNT(*) FROM requirements r WHERE " + where->conditions);
    app::bindArgs(*count, where->args);
    EXPECT_TRUE(*count->step());
    a.total = count->int64(0);
    auto page = conn->prepare("SELECT r.id FROM requirements r WHERE " + where->conditions +
                              " ORDER BY " + referenceOrder(f) + " LIMIT ? OFFSET ?");
    app::bindArgs(*page, where->args);
    // SQLite numbers parameters from 1. The filter takes the first N, leaving N+1 for the limit
    // and N+2 for the offset. A limit of -1 means no limit, which compare uses to fetch the full
    // list.
    page->bind(static_cast<int>(where->args.size()) + 1, limit);
    page->bind(static_cast<int>(where->args.size()) + 2, offset);
    while (*page->step()) a.ids.push_back(page->int64(0));
    return a;
  }

  // Today's window statement.
  NavAnswer referenceNavigation(const app::Filter& f, int64_t id) {
    auto conn = app_->db().acquire();
    auto where = app::filterSQL(f);
    std::string order = referenceOrder(f);
    // The id is tested outside the CTE, after the window functions have seen the whole filtered
    // list. For the ordered ids 7, 3, 9, asking for 3 gives previous 7, next 9, position 2 and
    // total 3; tested inside, it would give position 1 of 1.
    auto st = conn->prepare(
        "WITH ordered AS (\n SELECT r.id, COALESCE(LAG(r.id) OVER (ORDER BY " + order +
        "),0) AS previous,\n COALESCE(LEAD(r.id) OVER (ORDER BY " + order +
        "),0) AS next,\n ROW_NUMBER() OVER (ORDER BY " + order +
        ") AS position, COUNT(*) OVER () AS total\n FROM requirements r WHERE " +
        where->conditions + ")\n SELECT previous,next,position,total FROM ordered WHERE id=?");
    app::bindArgs(*st, where->args);
    st->bind(static_cast<int>(where->args.size()) + 1, id);
    NavAnswer a;
    // An id that is filtered out or does not exist gives no row, and the answer stays all zeros.
    if (*st->step()) a = {st->int64(0), st->int64(1), st->int64(2), st->int64(3)};
    return a;
  }

  // Today's options statements.
  ListAnswer referenceOptions(const std::string& keyword, int64_t page) {
    // Options match the code and the name only, not section texts, and take no other condition.
    // The keyword is trimmed before the pattern is built.
    auto conn = app_->db().acquire();
    std::string pattern = app::likePattern(text::trimSpace(keyword));
    const std::string match =
        "(r.requirement_code LIKE ? ESCAPE '\\' OR r.name LIKE ? ESCAPE '\\')";
    ListAnswer a;
    a.total =
        *conn->queryInt64("SELECT COUNT(*) FROM requirements r WHERE " + match, pattern, pattern);
    auto st = conn->prepare("SELECT r.id FROM requirements r WHERE " + match + " ORDER BY " +
                            referenceOrder({}) + " LIMIT 20 OFFSET ?");
    // The pattern is bound once for each LIKE. Pages hold 20 rows, so page 1 starts at offset 0
    // and page 2 at 20.
    st->bindAll(pattern, pattern, 20 * (page - 1));
    while (*st->step()) a.ids.push_back(st->int64(0));
    return a;
  }

  // Compares every endpoint with today's statements on `cases` random filters.
  void compare(Generator& g, int cases) {
    for (int i = 0; i < cases; ++i) {
      app::Filter f = filter(g);
      const std::string q = query(f);
      // Adds the query to the failure messages of this round, so a random case can be repeated by
      // hand.
      SCOPED_TRACE("query " + q);
      // Small pages over a varying number of matches reach full, partly filled and empty pages.
      // Page 3 of size 8, for example, starts at offset 16.
      int64_t page = 1 + g.below(3), size = 1 + g.below(8);
      auto [status, body] =
          call("GET", "/api/v1/requirements",
               q + "&page=" + std::to_string(page) + "&page_size=" + std::to_string(size));
      ASSERT_EQ(status, 200) << body;
      auto json = bj::parse(body).as_object();
      ListAnswer got{json.at("total").as_int64(), {}};
      for (const auto& item : json.at("items").as_array()) {
        got.ids.push_back(item.as_object().at("id").as_int64());
      }
      ListAnswer want = referenceList(f, size, size * (page - 1));
      ASSERT_EQ(got, want);
      ++compared_;
      if (want.total > 0) ++matched_;
      if (indexed(f.keyword)) ++indexed_;

      // Navigation: the ends, somewhere inside, one filtered out and one that does not exist.
      ListAnswer all = referenceList(f, -1, 0);
      // When just one row matches, the front, back and random probes are all the same id, which
      // tests a row without neighbours.
      std::vector<int64_t> probes = {g.pick(ids_), 999999};
      if (!all.ids.empty()) {
        probes.push_back(all.ids.front());
        probes.push_back(all.ids.back());
        probes.push_back(g.pick(all.ids));
      }
      for (int64_t id : probes) {
        auto [navStatus, navBody] =
            call("GET", "/api/v1/requirements/navigation/" + std::to_string(id), q);
        // A probe outside the list still has to answer 200, with zeros in the body.
        ASSERT_EQ(navStatus, 200) << navBody;
        auto nav = bj::parse(navBody).as_object();
        NavAnswer gotNav{nav.at("previous").as_int64(), nav.at("next").as_int64(),
                         nav.at("position").as_int64(), nav.at("total").as_int64()};
        ASSERT_EQ(gotNav, referenceNavigation(f, id)) << "navigation of " << id;
      }

      int64_t optionsPage = 1 + g.below(2);
      auto [optStatus, optBody] =
          call("GET", "/api/v1/requirements/options",
               "keyword=" + percentEncode(f.keyword) + "&page=" + std::to_string(optionsPage));
      ASSERT_EQ(optStatus, 200) << optBody;
      auto opt = bj::parse(optBody).as_object();
      ListAnswer gotOptions{opt.at("total").as_int64(), {}};
      for (const auto& item : opt.at("items").as_array()) {
        gotOptions.ids.push_back(item.as_object().at("id").as_int64());
      }
      ASSERT_EQ(gotOptions, referenceOptions(f.keyword, optionsPage)) << "options";
    }
  }

  // Whether the index answers this keyword now (else the LIKE statements do).
  bool indexed(const std::string& keyword) {
    // Asks the index directly: a result without a value means that it cannot answer now. Blank
    // keywords count as not indexed without asking.
    std::string_view k = text::trimSpace(keyword);
    if (k.empty()) return false;
    auto conn = app_->db().acquire();
    auto hits = app::collectSearchHits(*conn, k, app::SearchScope::kAll);
    EXPECT_TRUE(hits.ok());
    return hits.ok() && hits->has_value();
  }

  int64_t stale() {
    return *app_->db().acquire()->queryInt64("SELECT count(*) FROM requirement_search_stale");
  }

  // Members are destroyed in reverse order, so the directory and the logger outlive the app that
  // uses them.
  testing_support::TempDir dir_;
  Logger logger_{-1};
  std::unique_ptr<app::App> app_;
  std::vector<int64_t> ids_, sectionTags_, requirementTags_;
  // Last number used per domain id, kept here because insertRaw bypasses the app's own numbering.
  int64_t sequences_[4] = {0, 0, 0, 0};
  int compared_ = 0, matched_ = 0, indexed_ = 0;
};

TEST_F(SearchDifferential, AnswersAsTheStatementsDoThroughEveryKindOfWrite) {
  // The whole run draws from this one seed, so an added or reordered draw changes all data and
  // filters after it.
  Generator g(20261215);
  sql("PRAGMA synchronous=OFF");  // many small writes; durability is not under test
  seedReference();
  for (int i = 0; i < 160; ++i) insertRaw(g);
  // Written by another program: marked, not indexed; the statements answer meanwhile.
  EXPECT_GT(stale(), 0);
  compare(g, 40);
  ASSERT_TRUE(refresh().ok());
  EXPECT_EQ(stale(), 0);
  compare(g, 120);
  // With statistics the planner picks other plans (those of a database that was analysed).
  sql("ANALYZE");
  compare(g, 150);

  // Saves through the API index in their own transaction.
  for (int64_t d = 1; d <= 3; ++d) {
    // insertRaw numbered its rows without touching the counters. They are raised to the last
    // number used, so that codes given out by the API do not collide with existing ones.
    sql("INSERT OR REPLACE INTO domain_counters VALUES(?,?)", d, sequences_[d]);
  }
  int saved = 0;
  for (int i = 0; i < 30; ++i) {
    std::string name = text::repairUtf8(g.text(6, false));
    if (text::trimSpace(name).empty()) name = "n";
    boost::json::object req{
        {"submission_key", "k" + std::to_string(i)},
        {"domain_id", 1},
        {"name", name},
        {"status", "active"},
        {"type_id", 1},
        {"registered_on", "2025-02-11"},
        {"sections", bj::array{bj::object{
                         {"is_default", true},
                         {"content_html", "<p>" + text::repairUtf8(g.text(12, false)) + "</p>"}}}}};
    auto [status, body] = call("POST", "/api/v1/requirements", "", bj::serialize(req));
    if (status != 201) continue;  // some generated names break the input rules
    int64_t id = bj::parse(body).as_object().at("id").as_int64();
    ids_.push_back(id);
    // The same object is reused as the update body, without the key that belongs to creation and
    // with the version of a freshly created requirement.
    req.erase("submission_key");
    req["version"] = 1;
    // The longer name makes the index replace an entry it has just written, not merely add one.
    req["name"] = name + "Sys同步";
    auto [put, putBody] =
        call("PUT", "/api/v1/requirements/" + std::to_string(id), "", bj::serialize(req));
    EXPECT_EQ(put, 200) << putBody;
    ++saved;
  }
  // Refused names are skipped above, so this makes sure that enough saves went through for the
  // next comparison to mean something.
  EXPECT_GT(saved, 10);
  EXPECT_EQ(stale(), 0);
  compare(g, 100);

  // Renames, section edits and a moved section by another program, then a restart.
  for (int i = 0; i < 40; ++i) {
    int64_t id = g.pick(ids_);
    switch (g.below(3)) {
      case 0:
        sql("UPDATE requirements SET name=? WHERE id=?", g.text(8, true), id);
        break;
      case 1:
        writeSections(g, id);
        break;
      default:
        // For a requirement without sections MIN(id) is NULL, which equals no id, so the statement
        // changes nothing.
        sql("UPDATE description_sections SET content_text=? WHERE id=(SELECT MIN(id) FROM "
            "description_sections WHERE requirement_id=?)",
            g.text(10, true), id);
    }
  }
  EXPECT_GT(stale(), 0);
  compare(g, 40);
  // The restart alone has to bring the index up to date, since no refresh is called before the
  // check that follows.
  open();
  EXPECT_EQ(stale(), 0);
  compare(g, 150);
  // The cases are worth something only if many keywords found requirements, and most went
  // through the index.
  EXPECT_GT(matched_, compared_ / 3);
  // The six compare calls make 600 rounds when none stops early, so more than 200 must have found
  // rows and more than 200 must have used the index.
  EXPECT_GT(indexed_, compared_ / 3);
}

// A database written by this build stays one that today's program opens and checks clean: the
// schema version is unchanged, the index objects are plain tables, triggers and indexes beside
// it, and a write by a program that knows nothing of them leaves the index correct.
TEST(RequirementSearch, DatabaseStaysOpenableByTheProgramBefore) {
  testing_support::TempDir dir;
  Logger logger(-1);
  app::Config config;
  config.DataDir = dir.path() + "/data";
  {
    auto opened = app::App::Open(config, logger);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    auto& application = **opened;
    testing_support::FakeRequest create(
        R"({"submission_key":"s","domain_id":1,"name":"Clock 同步","status":"active",)"
        R"("type_id":1,"registered_on":"2026-01-01","sections":[{"is_default":true,)"
        R"("content_html":"<p>Offset</p>"}]})",
        "POST", "/api/v1/requirements");
    testing_support::RecordingWriter w;
    application.serveHTTP(w, create.request);
    ASSERT_EQ(w.status, 201) << w.body;
    ASSERT_TRUE(application.Close().ok());
  }

  // Today's start-up steps on the file, then a write of its own.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((config.DataDir + "/app.db").c_str(), &db), SQLITE_OK);
  // Runs one statement and returns the first column of its first row, or an empty string for no
  // row or NULL. A single step is enough to complete the writes used here.
  auto one = [&](const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    // sqlite3_finalize returns the error of a failed step, so this check also covers sqlite3_step,
    // whose own result is only compared with SQLITE_ROW.
    EXPECT_EQ(sqlite3_finalize(st), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    return out;
  };
  for (const char* pragma :
       {"PRAGMA foreign_keys=ON", "PRAGMA journal_mode=WAL", "PRAGMA busy_timeout=5000",
        "CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY)"}) {
    one(pragma);
  }
  EXPECT_EQ(one("SELECT COALESCE(MAX(version),0) FROM schema_migrations"),
            std::to_string(app::kSchemaVersion));
  EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
  one("BEGIN IMMEDIATE");
  // These writes name only the ordinary tables, so any change to the index has to come from
  // triggers stored in the file.
  one("UPDATE requirements SET name='Timer' WHERE id=1");
  one("DELETE FROM description_sections WHERE requirement_id=1");
  one("INSERT INTO description_sections(requirement_id,is_default,content_html,content_text,"
      "sort_order) VALUES(1,1,'<p>Drift</p>','Drift',0)");
  one("COMMIT");
  EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
  // This is an FTS5 command, not a row: writing it to the column named after the table checks the
  // index and fails the statement if it is inconsistent.
  one("INSERT INTO requirement_search(requirement_search) VALUES('integrity-check')");
  sqlite3_close(db);

  // This build again: the write of the other program is found, the old texts are not.
  auto opened = app::App::Open(config, logger);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  auto& application = **opened;
  struct Case {
    std::string keyword;
    int64_t total;
  };
  // "drift" and "TIMER" differ in case from the stored words, so they also test case folding. The
  // three zero cases are texts that were replaced, and "system-0001" is the code, which the writes
  // left alone.
  for (const Case& c : std::vector<Case>{{"drift", 1},
                                         {"TIMER", 1},
                                         {"Offset", 0},
                                         {"clock", 0},
                                         {"同步", 0},
                                         {"system-0001", 1}}) {
    testing_support::FakeRequest list("", "GET", "/api/v1/requirements");
    list.request.rawQuery = "keyword=" + percentEncode(c.keyword);
    testing_support::RecordingWriter w;
    application.serveHTTP(w, list.request);
    ASSERT_EQ(w.status, 200) << w.body;
    EXPECT_EQ(bj::parse(w.body).as_object().at("total").as_int64(), c.total) << c.keyword;
  }
  {
    // The inner block returns the connection before Close is called.
    auto conn = application.db().acquire();
    EXPECT_TRUE(
        conn->exec("INSERT INTO requirement_search(requirement_search) VALUES('integrity-check')")
            .ok());
  }
  ASSERT_TRUE(application.Close().ok());
}

}  // namespace
