-- Seed of a new records engine store: one data source for work and one for tests, two record
-- hosts, a hierarchical file plan in view 5, an archive view kept off the tree, three
-- relationship views, and users with and without rights.
-- Passwords are named in seed_password; the engine keeps only their salted hashes.

INSERT INTO data_source(name) VALUES ('QMTDB'), ('QMTTEST');

INSERT INTO host(id, name) VALUES (1, 'LIBSRV'), (2, 'LIBSRV2');

-- Users (kind 1) and groups (kind 2). Integration names are <host>::@%@::<repository name>.
INSERT INTO principal(id, name, kind, host_id, action_mask, is_admin) VALUES
  (1, 'administrator', 1, NULL, 255, 1),
  (2, 'LIBSRV::@%@::JOE', 1, 1, 16, 0),
  (3, 'LIBSRV::@%@::ANN', 1, 1, 0, 0),
  (4, 'LIBSRV::@%@::BOB', 1, 1, 16, 0),
  (5, 'LIBSRV2::@%@::EVE', 1, 2, 16, 0),
  (10, 'LIBSRV::@%@::FINANCE', 2, 1, 0, 0),
  (11, 'LIBSRV::@%@::PERSONNEL', 2, 1, 0, 0);
INSERT INTO membership(user_id, group_id) VALUES (2, 10), (3, 10), (4, 11);

INSERT INTO seed_password(kind, id, password) VALUES
  ('user', 1, 'adminpw'), ('user', 2, 'joepw'), ('host', 1, 'hostpw1'), ('host', 2, 'hostpw2');

INSERT INTO user_value(user_id, key, value) VALUES (2, 'sysDefaultProfile_20', '101'), (2, 'sysDefaultDefault_20', '200');

INSERT INTO engine_value(key, type, value) VALUES
  ('QzDocumentID', 0, '20'), ('QzEmailID', 0, '21'), ('QzSprsdViewID', 0, '7'), ('QzVersionViewID', 0, '8'),
  ('QzCrsRefViewID', 0, '9'), ('SysBarCodeAutoGen', 0, '1'), ('sysNaviagateCmpntDefIDList', 0, '30'),
  ('SysNavigateExcludedViewIDList', 0, '6'), ('sysNavigateExcludeViewIDList', 0, '6'),
  ('sysFullPathPrefix', 0, '/'), ('sysFullPathLevelDelimiter', 0, '/');

INSERT INTO view(id, name, type, root_nav) VALUES
  (5, 'Records', 1, 1), (6, 'Archive', 1, 1), (7, 'Supersedes', 2, 0), (8, 'Versions', 2, 0), (9, 'Cross-references', 2, 0);

INSERT INTO definition(id, name, type, prm_view) VALUES
  (10, 'Series', 1, 5), (11, 'Folder', 1, 5), (20, 'Document record', 2, 5), (21, 'E-mail record', 2, 5),
  (30, 'Shortcut hub', 0, 5);

INSERT INTO reldef(view_id, src_def, tgt_def) VALUES
  (5, 10, 11), (5, 11, 20), (5, 11, 21), (5, 30, 11),
  (6, 10, 11), (6, 11, 20), (6, 30, 11),
  (7, 20, 20), (7, 21, 21),
  (8, 20, 20), (8, 21, 21),
  (9, 21, 20), (9, 20, 20);

-- Structures, in form order (ord).
INSERT INTO attr_def(def_id, no, col, caption, dtype, maxlen, mask, multi, picklist, ord) VALUES
  (20, -1, 'FlPlnCmpntNm', 'Name', 6, 199, 1, 0, NULL, 1),
  (20, -2, 'FlPlnCmpntTtl', 'Title', 6, 254, 0, 0, NULL, 2),
  (20, -10, 'FlPlnCmpntDefID', 'Record type', 5, 0, 0, 0, NULL, 3),
  (20, -13, 'FlPlnCmpntCrtDt', 'Date filed', 3, 0, 0, 0, NULL, 4),
  (20, -4, 'RecHsID', 'Record host', 5, 0, 1, 0, NULL, 5),
  (20, -5, 'XtRecID', 'Repository reference', 6, 254, 0, 0, NULL, 6),
  (20, 101, 'Kv_Department', 'Department', 6, 50, 0, 0, 1, 7),
  (20, 102, 'Kv_Keywords', 'Keywords', 6, 50, 0, 1, 2, 8),
  (20, 103, 'Kv_Amount', 'Amount', 2, 0, 0, 0, NULL, 9),
  (20, 104, 'Kv_Pages', 'Pages', 5, 0, 0, 0, NULL, 10),
  (20, 105, 'Kv_Confidential', 'Confidential', 1, 0, 0, 0, NULL, 11),
  (20, 106, 'Kv_Remarks', 'Remarks', 8, 0, 0, 0, NULL, 12),
  (20, 107, 'Kv_DocDate', 'Document date', 10, 0, 0, 0, NULL, 13),
  (20, 108, 'Kv_Rate', 'Rate', 4, 0, 0, 0, NULL, 14),
  (20, -3, 'DsplAthrtyID', 'Disposal authority', 5, 0, 0, 0, NULL, 15),
  (20, -11, 'LfCclCdID', 'Life-cycle code', 5, 0, 0, 0, NULL, 16),
  (20, -18, 'LfCclPhsID', 'Life-cycle phase', 5, 0, 0, 0, NULL, 17),
  (20, -21, 'BarCode', 'Bar code', 6, 20, 0, 0, NULL, 18),
  (20, -12, 'VtlRecFlg', 'Vital record', 1, 0, 0, 0, NULL, 19),
  (20, -15, 'VtlRecRvwPrdUnt', 'Review period unit', 5, 0, 0, 0, NULL, 20),
  (20, -16, 'VtlRecRvwPrdAmnt', 'Review period', 5, 0, 0, 0, NULL, 21),
  (20, -7, 'LastVtlRecRvwDt', 'Last review', 3, 0, 0, 0, NULL, 22),
  (20, -17, 'NextVtlRecRvwDt', 'Next review', 3, 0, 0, 0, NULL, 23),
  (21, -1, 'FlPlnCmpntNm', 'Name', 6, 199, 1, 0, NULL, 1),
  (21, -2, 'FlPlnCmpntTtl', 'Title', 6, 254, 0, 0, NULL, 2),
  (21, -10, 'FlPlnCmpntDefID', 'Record type', 5, 0, 0, 0, NULL, 3),
  (21, -13, 'FlPlnCmpntCrtDt', 'Date filed', 3, 0, 0, 0, NULL, 4),
  (21, -4, 'RecHsID', 'Record host', 5, 0, 1, 0, NULL, 5),
  (21, -5, 'XtRecID', 'Repository reference', 6, 254, 0, 0, NULL, 6),
  (21, 201, 'Kv_From', 'From', 6, 254, 0, 0, NULL, 7),
  (21, 202, 'Kv_Addressees', 'Addressees', 8, 0, 0, 0, NULL, 8),
  (21, 203, 'Kv_OtherRecipients', 'Other recipients', 8, 0, 0, 0, NULL, 9),
  (21, 204, 'Kv_EmailSentDate', 'Sent', 6, 50, 0, 0, NULL, 10),
  (21, 205, 'Kv_EmailReceivedDate', 'Received', 6, 50, 0, 0, NULL, 11),
  (21, -3, 'DsplAthrtyID', 'Disposal authority', 5, 0, 0, 0, NULL, 12),
  (21, -11, 'LfCclCdID', 'Life-cycle code', 5, 0, 0, 0, NULL, 13),
  (21, -18, 'LfCclPhsID', 'Life-cycle phase', 5, 0, 0, 0, NULL, 14),
  (21, -21, 'BarCode', 'Bar code', 6, 20, 0, 0, NULL, 15);
INSERT INTO attr_def(def_id, no, col, caption, dtype, maxlen, mask, multi, picklist, ord)
  SELECT d.id, a.no, a.col, a.caption, a.dtype, a.maxlen, a.mask, 0, NULL, a.ord
  FROM definition d,
       (SELECT -1 AS no, 'FlPlnCmpntNm' AS col, 'Name' AS caption, 6 AS dtype, 199 AS maxlen, 1 AS mask, 1 AS ord
        UNION ALL SELECT -2, 'FlPlnCmpntTtl', 'Title', 6, 254, 0, 2
        UNION ALL SELECT -10, 'FlPlnCmpntDefID', 'Record type', 5, 0, 0, 3
        UNION ALL SELECT -13, 'FlPlnCmpntCrtDt', 'Date filed', 3, 0, 0, 4) a
  WHERE d.id IN (10, 11, 30);

-- Components. parent_id/home_view say where each was filed; link holds every edge.
INSERT INTO component(id, def_id, home_view, parent_id, creator, superseded, superseded_date) VALUES
  (501, 10, 5, NULL, 1, 0, ''), (502, 10, 5, NULL, 1, 0, ''), (551, 10, 6, NULL, 1, 0, ''),
  (601, 11, 5, 501, 1, 0, ''), (602, 11, 5, 501, 1, 0, ''), (603, 11, 5, 502, 1, 0, ''), (651, 11, 6, 551, 1, 0, ''),
  (701, 30, 5, NULL, 1, 0, ''),
  (1001, 20, 5, 601, 2, 0, ''), (1002, 20, 5, 601, 2, 0, ''), (1003, 20, 5, 602, 2, 1, '2003-09-01T00:00:00'),
  (1004, 20, 5, 602, 2, 0, ''), (1005, 21, 5, 601, 2, 0, '');
INSERT INTO counter(name, value) VALUES ('component', 1005), ('barcode', 0);

INSERT INTO link(view_id, src, tgt) VALUES
  (5, 501, 601), (5, 501, 602), (5, 502, 603), (6, 551, 651),
  (5, 701, 601), (6, 701, 651),
  (5, 601, 1001), (5, 601, 1002), (5, 602, 1003), (5, 602, 1004), (5, 601, 1005),
  (8, 1002, 1001), (7, 1004, 1003), (9, 1005, 1001);

INSERT INTO value(comp_id, col, ord, text) VALUES
  (501, 'FlPlnCmpntNm', 0, 'Finance'), (501, 'FlPlnCmpntTtl', 0, 'Finance series'),
  (502, 'FlPlnCmpntNm', 0, 'Personnel'), (502, 'FlPlnCmpntTtl', 0, 'Personnel series'),
  (551, 'FlPlnCmpntNm', 0, 'Archive 1999'),
  (601, 'FlPlnCmpntNm', 0, 'Invoices 2003'), (601, 'FlPlnCmpntTtl', 0, 'Supplier invoices'),
  (602, 'FlPlnCmpntNm', 0, 'Contracts'),
  (603, 'FlPlnCmpntNm', 0, 'Staff files'),
  (651, 'FlPlnCmpntNm', 0, 'Old invoices'),
  (701, 'FlPlnCmpntNm', 0, 'Shortcuts'),
  (1001, 'FlPlnCmpntNm', 0, 'Invoice 17'), (1001, 'FlPlnCmpntTtl', 0, 'Invoice from ACME'),
  (1001, 'Kv_Department', 0, 'Finance'), (1001, 'Kv_Keywords', 0, 'Tax'), (1001, 'Kv_Keywords', 1, '2003'),
  (1001, 'DsplAthrtyID', 0, '1'), (1001, 'LfCclCdID', 0, '1'), (1001, 'LfCclPhsID', 0, '1'),
  (1001, 'VtlRecRvwPrdUnt', 0, '2'),
  (1002, 'FlPlnCmpntNm', 0, 'Invoice 17 corrected'),
  (1003, 'FlPlnCmpntNm', 0, 'Contract A'),
  (1004, 'FlPlnCmpntNm', 0, 'Contract A 2003'),
  (1005, 'FlPlnCmpntNm', 0, 'Mail 2003-09-10 08:00:00'), (1005, 'FlPlnCmpntTtl', 0, 'Report');
INSERT INTO value(comp_id, col, ord, text)
  SELECT id, 'RecHsID', 0, '1' FROM component WHERE id BETWEEN 1001 AND 1005;
INSERT INTO value(comp_id, col, ord, text)
  SELECT id, 'XtRecID', 0, 'LIBSRV::@%@::' || printf('A1001001A03I01B00000%d', id) FROM component WHERE id BETWEEN 1001 AND 1005;
INSERT INTO value(comp_id, col, ord, text)
  SELECT id, 'FlPlnCmpntCrtDt', 0, '2003-09-10' FROM component WHERE id BETWEEN 1001 AND 1005;

-- Permission entries: (component, principal, access control policy, action mask).
-- 233 = add, read item, link, supersede, read parts: the filing group relates its records
-- (a mail to its attachments, a new version to the old one); 169 lacks the supersede right.
INSERT INTO perm(comp_id, principal_id, policy, mask) VALUES
  (501, 10, 3, 233), (601, 10, 3, 233), (701, 10, 3, 233),
  (602, 10, 3, 169),
  (502, 11, 3, 233), (603, 11, 3, 233),
  (551, 10, 3, 136), (651, 10, 3, 136),
  (1001, 10, 3, 233), (1001, 2, 5, 136), (1001, 11, 3, 4), (1001, 5, 5, 136),
  (1002, 10, 3, 233), (1002, 2, 5, 136),
  (1003, 10, 3, 233), (1003, 2, 5, 136),
  (1005, 10, 3, 233), (1005, 2, 5, 136),
  (1004, 10, 3, 169), (1004, 2, 5, 136);

-- Profiles: entries (attribute number, display name, control type, style) in order.
INSERT INTO profile(id, name, def_id) VALUES (100, 'Standard', 20), (101, 'Vital', 20), (102, 'Vital light', 20), (110, 'E-mail', 21);
INSERT INTO profile_grant(profile_id, principal_id) VALUES (100, 10), (101, 10), (102, 10), (110, 10), (110, 11);
INSERT INTO profile_entry(profile_id, ord, attr_no, disp, typ, styl) VALUES
  (100, 1, -1, '', 1, 1), (100, 2, -2, '', 1, 0), (100, 3, 0, 'Details', 5, 0), (100, 4, 101, '', 1, 0),
  (100, 5, 102, '', 1, 0), (100, 6, 103, '', 1, 0), (100, 7, 106, '', 2, 0), (100, 8, -3, '', 1, 0),
  (100, 9, -11, '', 1, 0), (100, 10, -18, '', 1, 0), (100, 11, -21, '', 1, 0), (100, 12, -4, '', 1, 2),
  (100, 13, -5, '', 1, 2), (100, 14, -10, '', 1, 0), (100, 15, -13, '', 1, 0),
  (101, 1, -1, '', 1, 1), (101, 2, -12, '', 1, 0), (101, 3, -15, '', 1, 0), (101, 4, -16, '', 1, 0),
  (101, 5, -7, '', 1, 0), (101, 6, -17, '', 1, 0), (101, 7, -4, '', 1, 0), (101, 8, -5, '', 1, 0),
  (101, 9, -10, '', 1, 0), (101, 10, -13, '', 1, 0),
  (102, 1, -1, '', 1, 1), (102, 2, -12, '', 1, 0), (102, 3, -15, '', 1, 0), (102, 4, -4, '', 1, 0),
  (102, 5, -5, '', 1, 0),
  (110, 1, -1, '', 1, 1), (110, 2, -2, '', 1, 0), (110, 3, 201, '', 1, 0), (110, 4, 202, '', 1, 0),
  (110, 5, 203, '', 1, 0), (110, 6, 204, '', 1, 0), (110, 7, 205, '', 1, 0), (110, 8, -4, '', 1, 0),
  (110, 9, -5, '', 1, 0), (110, 10, -10, '', 1, 0), (110, 11, -13, '', 1, 0);

-- Defaults sets (none for definition 21).
INSERT INTO defaults(id, name, def_id) VALUES (200, 'Finance defaults', 20), (201, 'Legal defaults', 20);
INSERT INTO default_grant(default_id, principal_id) VALUES (200, 10), (201, 10);
INSERT INTO default_value(default_id, attr_no, ord, text) VALUES
  (200, 101, 0, 'Finance'), (200, 102, 0, 'Tax'), (200, 102, 1, '2003'), (200, -3, 0, '1'), (200, -11, 0, '1'),
  (201, 101, 0, 'Legal');

-- Pick lists; FINANCE may use only two of the departments.
INSERT INTO picklist(id, name, dtype) VALUES (1, 'Departments', 6), (2, 'Keywords', 6);
INSERT INTO pick_entry(list_id, id, value) VALUES
  (1, 1, 'Finance'), (1, 2, 'Personnel'), (1, 3, 'Legal'), (2, 1, 'Tax'), (2, 2, '2003'), (2, 3, 'Audit');
INSERT INTO pick_restrict(list_id, principal_id, entry_id) VALUES (1, 10, 1), (1, 10, 3);

INSERT INTO disposal(id, code) VALUES (1, 'DA-7'), (2, 'DA-PERM');
INSERT INTO lc_code(id, name) VALUES (1, 'Keep 7 years'), (2, 'Permanent');
INSERT INTO lc_phase(id, name) VALUES (1, 'Active'), (2, 'Semi-active'), (3, 'Inactive');
INSERT INTO item(kind, id, owner, xml) VALUES
  ('codephase', 1, 1, '<CodePhase LfCclCdID="1" LfCclPhsID="1" LfCclCdPhsDrtn="2" LfCclCdPhsDrtnUnt="6"/>'),
  ('codephase', 2, 1, '<CodePhase LfCclCdID="1" LfCclPhsID="3" LfCclCdPhsDrtn="5" LfCclCdPhsDrtnUnt="6"/>');

-- Auto-classification rules: a title holding the pattern (any case) proposes the target.
INSERT INTO autoclass(def_id, col, pattern, target, weight) VALUES
  (NULL, 'FlPlnCmpntTtl', 'invoice', 601, 10), (NULL, 'FlPlnCmpntTtl', 'invoice', 651, 5),
  (NULL, 'FlPlnCmpntTtl', 'contract', 602, 8);
