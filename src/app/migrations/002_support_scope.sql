ALTER TABLE requirements ADD COLUMN platform_scope TEXT NOT NULL DEFAULT 'all'
  CHECK(platform_scope IN ('all','selected','unspecified'));
ALTER TABLE requirements ADD COLUMN model_scope TEXT NOT NULL DEFAULT 'all'
  CHECK(model_scope IN ('all','selected','unspecified'));
-- Requirements written before scopes existed keep their meaning: links mean "selected",
-- no links mean "unspecified" rather than "valid for all".
UPDATE requirements SET
  platform_scope = CASE WHEN EXISTS(SELECT 1 FROM requirement_platforms rp WHERE rp.requirement_id = requirements.id)
                        THEN 'selected' ELSE 'unspecified' END,
  model_scope = CASE WHEN EXISTS(SELECT 1 FROM requirement_models rm WHERE rm.requirement_id = requirements.id)
                     THEN 'selected' ELSE 'unspecified' END;
