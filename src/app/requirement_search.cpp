// The keyword index: its objects, the triggers that keep it honest, its refresh and its answers.
#include "app/requirement_search.h"

#include <string>
#include <vector>

#include "base/text.h"

namespace vantrel::app {

namespace {

// What the index holds per requirement, in two columns:
//   head: code, separator, name, separator;
//   body: each section's text followed by a separator, in section id order.
// Each text is cut at its first NUL (LIKE reads no further) and lower-cased for ASCII only
// (lower() folds nothing else, as LIKE), and the trigram tokenizer runs case-sensitive. A
// keyword without the separator therefore occurs in a column exactly when it occurs in one of
// its texts, and every character of a text is followed by at least one more (the separator),
// so a two-character keyword starts some indexed trigram.
std::string indexedText(std::string_view column) {
  const std::string blob = "CAST(" + std::string(column) + " AS BLOB)";
  const std::string nul = "instr(" + blob + ",x'00')";
  return "lower(CASE WHEN " + nul + ">0 THEN CAST(substr(" + blob + ",1," + nul +
         "-1) AS TEXT) ELSE " + std::string(column) + " END)";
}

std::string headText() {
  return indexedText("r.requirement_code") + "||char(1)||" + indexedText("r.name") + "||char(1)";
}

std::string bodyText() {
  return "COALESCE((SELECT group_concat(t,'') FROM (SELECT " + indexedText("s.content_text") +
         "||char(1) AS t FROM description_sections s WHERE s.requirement_id=r.id ORDER BY "
         "s.id)),'')";
}

// Takes requirement `id` (an expression of the trigger) out of the index unless it is marked
// already, and marks it. The texts removed are computed from the rows as they are before the
// change, which are the texts that were indexed.
std::string forget(std::string_view id) {
  return "INSERT INTO requirement_search(requirement_search,rowid,head,body) SELECT "
         "'delete',r.id," +
         headText() + "," + bodyText() + " FROM requirements r WHERE r.id=" + std::string(id) +
         " AND NOT EXISTS(SELECT 1 FROM requirement_search_stale WHERE requirement_id=r.id);\n"
         "INSERT OR IGNORE INTO requirement_search_stale(requirement_id) VALUES(" +
         std::string(id) + ");\n";
}

std::string schemaScript() {
  std::string s =
      "CREATE TABLE IF NOT EXISTS requirement_search_stale(requirement_id INTEGER PRIMARY KEY);\n"
      "CREATE VIRTUAL TABLE IF NOT EXISTS requirement_search USING fts5(head,body,content='',"
      "columnsize=0,tokenize='trigram case_sensitive 1');\n"
      // The list orders, so that a page, a position or a neighbour is found by walking an
      // index rather than sorting every match. The row id ends every index entry by itself:
      // naming it as a column too makes SQLite 3.40 answer "r.id IN (...) AND r.id<?" wrongly.
      "CREATE INDEX IF NOT EXISTS requirement_code_order ON "
      "requirements(rtrim(requirement_code,'0123456789'),domain_sequence);\n"
      "CREATE INDEX IF NOT EXISTS requirement_name_order ON requirements(name COLLATE NOCASE);\n"
      "CREATE INDEX IF NOT EXISTS requirement_created_order ON "
      "requirements(rtrim(created_at,'Z'));\n";
  s += "CREATE TRIGGER IF NOT EXISTS requirement_search_requirement_insert AFTER INSERT ON "
       "requirements BEGIN\n"
       "INSERT OR IGNORE INTO requirement_search_stale(requirement_id) VALUES(NEW.id);\nEND;\n";
  s += "CREATE TRIGGER IF NOT EXISTS requirement_search_requirement_change BEFORE UPDATE OF "
       "id,requirement_code,name ON requirements WHEN OLD.id IS NOT NEW.id OR "
       "OLD.requirement_code IS NOT NEW.requirement_code OR OLD.name IS NOT NEW.name BEGIN\n" +
       forget("OLD.id") +
       "INSERT OR IGNORE INTO requirement_search_stale(requirement_id) VALUES(NEW.id);\nEND;\n";
  s += "CREATE TRIGGER IF NOT EXISTS requirement_search_requirement_delete BEFORE DELETE ON "
       "requirements BEGIN\n" +
       forget("OLD.id") + "END;\n";
  s += "CREATE TRIGGER IF NOT EXISTS requirement_search_section_insert BEFORE INSERT ON "
       "description_sections BEGIN\n" +
       forget("NEW.requirement_id") + "END;\n";
  s += "CREATE TRIGGER IF NOT EXISTS requirement_search_section_change BEFORE UPDATE OF "
       "id,requirement_id,content_text ON description_sections BEGIN\n" +
       forget("OLD.requirement_id") + forget("NEW.requirement_id") + "END;\n";
  s += "CREATE TRIGGER IF NOT EXISTS requirement_search_section_delete BEFORE DELETE ON "
       "description_sections BEGIN\n" +
       forget("OLD.requirement_id") + "END;\n";
  return s;
}

// Objects of the connection only: the hits of the last keyword and two views of the terms.
// Created outside any transaction, so that the rollback of a read does not take them along
// (and with them every prepared statement of the connection).
constexpr std::string_view kSessionScript =
    "CREATE TEMP TABLE IF NOT EXISTS requirement_search_hits(id INTEGER PRIMARY KEY);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.requirement_search_terms USING "
    "fts5vocab(main,requirement_search,row);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS temp.requirement_search_instances USING "
    "fts5vocab(main,requirement_search,instance);\n";

// Indexing at least this many requirements at once ends with merging the index.
constexpr int64_t kOptimizeAfter = 1000;

// Above this many trigrams that start with a two-character keyword, their occurrences are
// read one by one instead of merging one posting list per trigram.
constexpr size_t kMaxMergedTerms = 64;

// The keyword as the index holds it (ASCII lower case) and its number of characters; nullopt
// when the index and LIKE might read it differently: invalid UTF-8, control characters
// (NUL ends a LIKE pattern, U+0001 separates the texts), and the code points that the
// database reads as U+FFFD.
struct IndexedKeyword {
  std::string text;
  size_t characters = 0;
};

std::optional<IndexedKeyword> indexedKeyword(std::string_view keyword) {
  if (!text::isValidUtf8(keyword)) return std::nullopt;
  IndexedKeyword k{text::asciiLower(keyword), 0};
  for (size_t pos = 0; pos < keyword.size(); ++k.characters) {
    char32_t cp = text::decodeRune(keyword, pos);
    if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFFFD && cp <= 0xFFFF)) {
      return std::nullopt;
    }
  }
  return k;
}

// An FTS5 string: the text in double quotes, inner double quotes doubled.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string_view columnFilter(SearchScope scope) {
  return scope == SearchScope::kCodeAndName ? "{head} : " : "";
}

constexpr std::string_view kInsertMatches =
    "INSERT INTO temp.requirement_search_hits(id) SELECT rowid FROM requirement_search WHERE "
    "requirement_search MATCH ?";

// Two characters: the trigrams that start with them, merged, or their occurrences when many.
Result<int64_t> collectPairHits(db::Conn& conn, const std::string& pair, SearchScope scope) {
  std::vector<std::string> terms;
  bool many = false;
  {
    TRY_ASSIGN(auto st, conn.prepare("SELECT term FROM temp.requirement_search_terms WHERE "
                                     "term>=?"));
    st.bind(1, pair);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      std::string term = st.text(0);
      if (!text::startsWith(term, pair)) break;  // terms come in byte order
      if (terms.size() == kMaxMergedTerms) {
        many = true;
        break;
      }
      terms.push_back(std::move(term));
    }
  }
  if (terms.empty()) return 0;
  if (many) {
    // Every such term is the pair and one more character, which sorts below a 0xFF byte.
    std::string sql =
        "INSERT OR IGNORE INTO temp.requirement_search_hits(id) SELECT doc FROM "
        "temp.requirement_search_instances WHERE term>=? AND term<=?";
    if (scope == SearchScope::kCodeAndName) sql += " AND col='head'";
    return conn.exec(sql, pair, pair + "\xff");
  }
  std::string match(columnFilter(scope));
  match += "(";
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i) match += " OR ";
    match += quoted(terms[i]);
  }
  match += ")";
  return conn.exec(kInsertMatches, match);
}

}  // namespace

Status prepareRequirementSearch(db::Conn& conn) {
  TRY_ASSIGN(auto tx, db::Transaction::begin(conn, true));
  TRY_ASSIGN(int64_t existed,
             conn.queryInt64("SELECT count(*) FROM sqlite_schema WHERE name='requirement_search'"));
  TRY(conn.execScript(schemaScript()));
  if (existed == 0) {
    TRY(
        conn.exec("INSERT OR IGNORE INTO requirement_search_stale(requirement_id) "
                  "SELECT id FROM requirements"));
  }
  TRY_ASSIGN(int64_t marked, conn.queryInt64("SELECT count(*) FROM requirement_search_stale"));
  TRY(refreshRequirementSearch(conn));
  // A large batch leaves the index in many segments, and every later write would rewrite their
  // list and merge them step by step; merged into one now, a save touches a few pages.
  if (marked >= kOptimizeAfter) {
    TRY(conn.exec("INSERT INTO requirement_search(requirement_search) VALUES('optimize')"));
  }
  TRY(tx.commit());
  return conn.execScript(kSessionScript);
}

Status refreshRequirementSearch(db::Conn& conn) {
  TRY_ASSIGN(int64_t marked,
             conn.queryInt64("SELECT EXISTS(SELECT 1 FROM requirement_search_stale)"));
  if (marked == 0) return {};
  TRY(conn.exec("INSERT INTO requirement_search(rowid,head,body) SELECT r.id," + headText() + "," +
                bodyText() +
                " FROM requirements r WHERE r.id IN (SELECT requirement_id FROM "
                "requirement_search_stale)"));
  TRY(conn.exec("DELETE FROM requirement_search_stale"));
  return {};
}

Result<std::optional<int64_t>> collectSearchHits(db::Conn& conn, std::string_view keyword,
                                                 SearchScope scope) {
  auto k = indexedKeyword(keyword);
  // Code and name alone are short enough to scan; the index pays off there only where its
  // posting lists are short, from three characters on.
  const size_t fewest = scope == SearchScope::kCodeAndName ? 3 : 2;
  if (!k || k->characters < fewest) return std::optional<int64_t>{};
  // Present on connections that prepared the index (the service's), absent on others.
  TRY_ASSIGN(int64_t present, conn.queryInt64("SELECT count(*) FROM temp.sqlite_schema WHERE "
                                              "name='requirement_search_hits'"));
  if (present == 0) return std::optional<int64_t>{};
  TRY_ASSIGN(int64_t marked,
             conn.queryInt64("SELECT EXISTS(SELECT 1 FROM requirement_search_stale)"));
  if (marked != 0) return std::optional<int64_t>{};

  TRY(conn.exec("DELETE FROM temp.requirement_search_hits"));
  int64_t hits = 0;
  if (k->characters == 2) {
    TRY_ASSIGN(hits, collectPairHits(conn, k->text, scope));
  } else {
    // A phrase of the keyword's trigrams at consecutive positions: the keyword itself.
    TRY_ASSIGN(hits, conn.exec(kInsertMatches, std::string(columnFilter(scope)) + quoted(k->text)));
  }
  return std::optional<int64_t>{hits};
}

std::string_view sortIndexName(std::string_view sortBy) {
  if (sortBy == "name") return "requirement_name_order";
  if (sortBy == "created_at") return "requirement_created_order";
  return "requirement_code_order";
}

}  // namespace vantrel::app
