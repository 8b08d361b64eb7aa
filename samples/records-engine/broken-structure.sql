-- Variant: a record definition whose structure lacks the record host (RecHsID).
INSERT INTO definition(id, name, type, prm_view) VALUES (22, 'Bad record', 2, 5);
INSERT INTO reldef(view_id, src_def, tgt_def) VALUES (5, 11, 22);
INSERT INTO attr_def(def_id, no, col, caption, dtype, maxlen, mask, multi, picklist, ord) VALUES
  (22, -1, 'FlPlnCmpntNm', 'Name', 6, 199, 1, 0, NULL, 1),
  (22, -2, 'FlPlnCmpntTtl', 'Title', 6, 254, 0, 0, NULL, 2),
  (22, -5, 'XtRecID', 'Repository reference', 6, 254, 0, 0, NULL, 3);
