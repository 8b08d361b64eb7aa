#!/usr/bin/env bash
# The main job: sets up an installation on embedded defaults and files the
# sample e-mail with its two attachments as separate linked records.
#   ./run.sh                 unattended (answers from samples/mail/answers.json)
#   ./run.sh --interactive   the real dialogs (needs a display)
#   ./run.sh FILE.eml        files another message the same way
set -euo pipefail
cd "$(dirname "$0")"
interactive=no
mail=samples/mail/sample.eml
for a in "$@"; do
  case "$a" in
    --interactive) interactive=yes ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) mail=$a ;;
  esac
done
./scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
bin=$PWD/build/default/bin
root=$PWD/build/default/pvoroot
"$bin/pvosetup" down --root "$root" 2>/dev/null || true
rm -rf "$root"
settings=$("$bin/pvosetup" up --root "$root" | grep '=' | grep -v $'\t')
trap '"$bin/pvosetup" down --root "$root"' EXIT
while IFS= read -r line; do export "${line?}"; done <<<"$settings"
export PVO_TRACE_LEVEL=${PVO_TRACE_LEVEL:-3}
echo "Installation set up in $root; records engine at $PVO_ENGINE_URL"

sql() { curl -s --data-binary "$1" "${PVO_ENGINE_URL}_control/sql"; }

if [ "$interactive" = no ]; then
  export PVO_UI_ANSWERS=$PWD/samples/mail/answers.json
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
# The sample account of the repository; the logon prompt asks when it is not set.
export SORVELL_PASSWORD=${SORVELL_PASSWORD:-joe-secret}
before=$(sql "SELECT max(id) FROM component")
"$bin/sorvellhost" --server SRVA --user JOE "$mail"

echo "Records created (id, record type, profile values):"
sql "SELECT c.id, d.name, group_concat(v.col || '=' || v.text, '; ') FROM component c JOIN definition d ON d.id = c.def_id
     LEFT JOIN value v ON v.comp_id = c.id WHERE c.id > $before GROUP BY c.id ORDER BY c.id"
echo "Their links (view, from record, to record):"
sql "SELECT w.name, l.src, l.tgt FROM link l JOIN view w ON w.id = l.view_id WHERE l.src > $before OR l.tgt > $before
     ORDER BY l.view_id, l.src, l.tgt"
echo "Their permissions (record, principal, rights):"
sql "SELECT p.comp_id, r.name, p.mask FROM perm p JOIN principal r ON r.id = p.principal_id WHERE p.comp_id > $before
     ORDER BY p.comp_id, r.name" 2>/dev/null || true
