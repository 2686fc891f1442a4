CREATE TABLE functional_domains(
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  normalized_name TEXT NOT NULL UNIQUE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1 CHECK(enabled IN(0,1))
);
CREATE TABLE platforms(
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  normalized_name TEXT NOT NULL UNIQUE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1 CHECK(enabled IN(0,1))
);
CREATE TABLE models(
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  normalized_name TEXT NOT NULL UNIQUE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1 CHECK(enabled IN(0,1))
);
CREATE TABLE requirement_types(
  id INTEGER PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  normalized_name TEXT NOT NULL UNIQUE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1 CHECK(enabled IN(0,1))
);
CREATE TABLE domain_counters(
  domain_id INTEGER PRIMARY KEY REFERENCES functional_domains(id),
  last_number INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE requirements(
  id INTEGER PRIMARY KEY,
  requirement_code TEXT NOT NULL UNIQUE,
  domain_id INTEGER NOT NULL REFERENCES functional_domains(id),
  domain_sequence INTEGER NOT NULL,
  name TEXT NOT NULL,
  status TEXT NOT NULL CHECK(status IN('active','inactive')),
  type_id INTEGER NOT NULL REFERENCES requirement_types(id),
  registered_on TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(domain_id, domain_sequence)
);
CREATE TABLE requirement_submissions(
  submission_key TEXT PRIMARY KEY,
  payload_hash TEXT NOT NULL,
  requirement_id INTEGER NOT NULL REFERENCES requirements(id)
);
CREATE TABLE tags(
  id INTEGER PRIMARY KEY,
  namespace TEXT NOT NULL CHECK(namespace IN('section','requirement')),
  name TEXT NOT NULL,
  normalized_name TEXT NOT NULL,
  UNIQUE(namespace, normalized_name)
);
CREATE TABLE description_sections(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  requirement_id INTEGER NOT NULL REFERENCES requirements(id),
  is_default INTEGER NOT NULL CHECK(is_default IN(0,1)),
  section_tag_id INTEGER REFERENCES tags(id),
  content_html TEXT NOT NULL,
  content_text TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  CHECK((is_default=1 AND section_tag_id IS NULL) OR (is_default=0 AND section_tag_id IS NOT NULL)),
  UNIQUE(requirement_id, section_tag_id)
);
CREATE TABLE requirement_platforms(
  requirement_id INTEGER NOT NULL REFERENCES requirements(id),
  platform_id INTEGER NOT NULL REFERENCES platforms(id),
  PRIMARY KEY(requirement_id, platform_id)
);
CREATE TABLE requirement_models(
  requirement_id INTEGER NOT NULL REFERENCES requirements(id),
  model_id INTEGER NOT NULL REFERENCES models(id),
  PRIMARY KEY(requirement_id, model_id)
);
CREATE TABLE requirement_tags(
  requirement_id INTEGER NOT NULL REFERENCES requirements(id),
  tag_id INTEGER NOT NULL REFERENCES tags(id),
  PRIMARY KEY(requirement_id, tag_id)
);
CREATE TABLE documents(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  original_name TEXT NOT NULL,
  storage_key TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  media_type TEXT NOT NULL,
  state TEXT NOT NULL CHECK(state IN('temporary','active','pending','deleting')),
  expires_at TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE requirement_documents(
  requirement_id INTEGER NOT NULL REFERENCES requirements(id),
  document_id INTEGER NOT NULL REFERENCES documents(id),
  sort_order INTEGER NOT NULL,
  PRIMARY KEY(requirement_id, document_id)
);

CREATE UNIQUE INDEX one_default ON description_sections(requirement_id) WHERE is_default=1;
CREATE INDEX req_domain_date ON requirements(domain_id, registered_on DESC, id DESC);
CREATE INDEX req_status_date ON requirements(status, registered_on DESC, id DESC);
CREATE INDEX req_type ON requirements(type_id);
CREATE INDEX rp_reverse ON requirement_platforms(platform_id, requirement_id);
CREATE INDEX rm_reverse ON requirement_models(model_id, requirement_id);
CREATE INDEX rt_reverse ON requirement_tags(tag_id, requirement_id);
CREATE INDEX sections_tag ON description_sections(section_tag_id, requirement_id);
CREATE INDEX doc_links ON requirement_documents(document_id);
CREATE INDEX document_expiry ON documents(state, expires_at);

INSERT INTO functional_domains(code, name, normalized_name, sort_order) VALUES
  ('SYSTEM', '系统基础', '系统基础', 10),
  ('TIMESYNC', '时间同步', '时间同步', 20);
INSERT INTO requirement_types(code, name, normalized_name, sort_order) VALUES
  ('FUNCTION_RELIABILITY', '功能/可靠性', '功能/可靠性', 10),
  ('MAINTENANCE_DELIVERY', '维护/交付', '维护/交付', 20),
  ('PRODUCTION_TEST', '产测', '产测', 30);
