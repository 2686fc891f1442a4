ALTER TABLE description_sections ADD COLUMN is_summary INTEGER NOT NULL DEFAULT 0
  CHECK(is_summary IN(0,1) AND (is_summary=0 OR is_default=0));
UPDATE description_sections SET is_summary = 1
  WHERE is_default = 0
    AND section_tag_id IN (SELECT id FROM tags WHERE namespace = 'section' AND normalized_name = '摘要');
CREATE UNIQUE INDEX one_summary ON description_sections(requirement_id) WHERE is_summary=1;
