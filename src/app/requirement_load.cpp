// Loading a stored requirement into the Requirement record.
#include "app/requirement_load.h"

namespace vantrel::app {

// Builds a full Requirement from several reads on one connection: the main row with its domain and
// type names, then sections, platforms, models, tags and documents. loadRequirement opens no
// transaction itself, so whether the parts agree with each other depends on the caller. Columns
// are read by position, which ties every SELECT to the code beneath it. documentFromRow fixes one
// such layout for document rows, starting at column `c`, so that a query with other leading
// columns can use it too.
Document documentFromRow(const db::Stmt& st, int c) {
  Document d;
  d.id = st.int64(c);
  d.original_name = st.text(c + 1);
  d.size = st.int64(c + 2);
  d.media_type = st.text(c + 3);
  d.created_at = st.text(c + 4);
  d.retained = st.int64(c + 5) != 0;
  d.state = st.text(c + 6);
  d.expires_at = st.optionalText(c + 7);
  d.reference_count = st.int64(c + 8);
  return d;
}

// The SQL needs exactly one placeholder, for the requirement ID, and must select ID, code, name,
// sort order and enabled flag in that order. No links give an empty vector, not a failure.
static Result<std::vector<Dict>> loadLinkedDicts(db::Conn& conn, std::string_view sql, int64_t id) {
  TRY_ASSIGN(auto st, conn.prepare(sql));
  st.bind(1, id);
  std::vector<Dict> out;
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) return out;
    out.push_back(Dict{st.int64(0), st.text(1), st.text(2), st.int64(3), st.int64(4) != 0});
  }
}

Result<Requirement> loadRequirement(db::Conn& conn, int64_t id) {
  Requirement r;
  {
    // Both joins are inner: a requirement whose domain or type row is missing yields no row and is
    // reported as absent.
    TRY_ASSIGN(
        auto st,
        conn.prepare(
            "SELECT r.id,r.requirement_code,r.domain_id,d.name,r.name,r.status,r.type_id,t.name,"
            "r.registered_on,r.version,r.created_at,r.updated_at,r.platform_scope,r.model_scope "
            "FROM requirements r JOIN functional_domains d ON d.id=r.domain_id "
            "JOIN requirement_types t ON t.id=r.type_id WHERE r.id=?"));
    st.bind(1, id);
    TRY_ASSIGN(bool row, st.step());
    if (!row) return Error::noRows();
    r.id = st.int64(0);
    r.requirement_code = st.text(1);
    r.domain_id = st.int64(2);
    r.domain_name = st.text(3);
    r.name = st.text(4);
    r.status = st.text(5);
    r.type_id = st.int64(6);
    r.type_name = st.text(7);
    r.registered_on = st.text(8);
    r.version = st.int64(9);
    r.created_at = st.text(10);
    r.updated_at = st.text(11);
    r.platform_scope = st.text(12);
    r.model_scope = st.text(13);
  }
  {
    // The left join keeps sections without a tag, and COALESCE gives them an empty one. The order
    // repeats the one made on save: summary, default, then the special sections.
    TRY_ASSIGN(
        auto st,
        conn.prepare(
            "SELECT "
            "s.id,s.is_default,COALESCE(t.name,''),s.content_html,s.content_text,s.is_summary "
            "FROM description_sections s LEFT JOIN tags t ON t.id=s.section_tag_id "
            "WHERE s.requirement_id=? ORDER BY s.is_summary DESC,s.is_default DESC,s.sort_order"));
    st.bind(1, id);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      Section s;
      s.id = st.int64(0);
      s.is_default = st.int64(1) != 0;
      s.tag = st.text(2);
      s.content_html = st.text(3);
      s.content_text = st.text(4);
      s.is_summary = st.int64(5) != 0;
      r.sections.push_back(std::move(s));
    }
  }
  TRY_ASSIGN(r.platforms,
             loadLinkedDicts(
                 conn,
                 "SELECT p.id,p.code,p.name,p.sort_order,p.enabled FROM requirement_platforms rp "
                 "JOIN platforms p ON p.id=rp.platform_id WHERE rp.requirement_id=? "
                 "ORDER BY p.sort_order,p.id",
                 id));
  TRY_ASSIGN(
      r.models,
      loadLinkedDicts(conn,
                      "SELECT m.id,m.code,m.name,m.sort_order,m.enabled FROM requirement_models rm "
                      "JOIN models m ON m.id=rm.model_id WHERE rm.requirement_id=? "
                      "ORDER BY m.sort_order,m.id",
                      id));
  {
    // Tags come back by tag ID, not in the order they were sent.
    TRY_ASSIGN(auto st,
               conn.prepare("SELECT t.name FROM requirement_tags rt JOIN tags t ON t.id=rt.tag_id "
                            "WHERE rt.requirement_id=? ORDER BY t.id"));
    st.bind(1, id);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      r.tags.push_back(st.text(0));
    }
  }
  {
    // The column order must follow documentFromRow. The subquery counts the links from all
    // requirements, this one included, so the count here is at least 1.
    TRY_ASSIGN(
        auto st,
        conn.prepare(
            "SELECT d.id,d.original_name,d.size,d.media_type,d.created_at,d.retained,d.state,"
            "d.expires_at,(SELECT COUNT(*) FROM requirement_documents refs WHERE "
            "refs.document_id=d.id) "
            "FROM requirement_documents rd JOIN documents d ON d.id=rd.document_id "
            "WHERE rd.requirement_id=? ORDER BY rd.sort_order"));
    st.bind(1, id);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      r.documents.push_back(documentFromRow(st));
    }
  }
  return r;
}

}  // namespace vantrel::app
