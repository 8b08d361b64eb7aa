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

if [ "$interactive" = no ]; then
  export PVO_UI_ANSWERS=$PWD/samples/mail/answers.json
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
# The sample account of the repository; the logon prompt asks when it is not set.
export SORVELL_PASSWORD=${SORVELL_PASSWORD:-joe-secret}
before=$("$bin/pvosetup" records --root "$root" --newest)
"$bin/sorvellhost" --server SRVA --user JOE "$mail"

# What the engine now holds for the new records, read from its store by pvosetup.
"$bin/pvosetup" records --root "$root" --after "$before"
