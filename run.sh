#!/usr/bin/env bash
# The main job: files an e-mail and its attachments as separate linked records in
# a kept installation (build/default/pvoroot), then lists what this run filed and counts the rest.
#   ./run.sh                 files samples/mail/sample.eml unattended (answers from
#                            samples/mail/answers.json, which fit any mail)
#   ./run.sh FILE.eml        files another message the same way (samples/mail/note.eml
#                            has no attachments)
#   ./run.sh --fresh [FILE]  removes the installation and what was filed in it first
#   ./run.sh --interactive   shows the real dialogs (needs a display)
# Only the programs the job needs are built; ./test.sh builds and runs the rest.
set -euo pipefail
interactive=no
fresh=no
mail=
for a in "$@"; do
  case "$a" in
    --interactive) interactive=yes ;;
    --fresh) fresh=yes ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $a (see ./run.sh --help)" >&2; exit 2 ;;
    *) mail=$a ;;
  esac
done
if [[ -n "$mail" ]]; then
  if [[ ! -f "$mail" ]]; then
    echo "run.sh: $mail is not a file; nothing was set up" >&2
    exit 2
  fi
  mail=$(realpath "$mail")
fi
cd "$(dirname "$0")"
mail=${mail:-samples/mail/sample.eml}

step() { echo "==> $*"; }
build=build/default
bin=$PWD/$build/bin
root=$PWD/$build/pvoroot

step "Checking the Debian packages the build needs (scripts/install-deps.sh)"
./scripts/install-deps.sh
step "Configuring the build in $build"
cmake --preset default >/dev/null
mkdir -p "$build"
log=$build/run-build.log
step "Building pvosetup, sorvellhost, repoadmin, records-engine and their libraries (output in $log)"
if ! cmake --build --preset default --target pvosetup sorvellhost repoadmin records-engine >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "run.sh: the build failed; the whole output is in $log" >&2
  exit 1
fi

# An engine left running by an interrupted run is stopped before the installation is used.
"$bin/pvosetup" down --root "$root" >/dev/null 2>&1 || true
if [[ "$fresh" == yes && -e "$root" ]]; then
  step "Removing the installation in $root (--fresh)"
  "$bin/pvosetup" remove --root "$root" >/dev/null
fi
if [[ -d "$root" ]]; then
  step "Starting the kept installation in $root (./run.sh --fresh starts over)"
else
  step "Setting up a new installation in $root"
fi
settings=$("$bin/pvosetup" up --root "$root" | grep '=' | grep -v $'\t')
trap '"$bin/pvosetup" down --root "$root"' EXIT
while IFS= read -r line; do export "${line?}"; done <<<"$settings"
echo "    records engine at $PVO_ENGINE_URL; trace log $PVOROOT/logs/pvotrace.log"

if [[ "$interactive" == no ]]; then
  export PVO_UI_ANSWERS=$PWD/samples/mail/answers.json
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
# The sample account of the repository; the logon prompt asks when it is not set.
export SORVELL_PASSWORD=${SORVELL_PASSWORD:-joe-secret}
before=$("$bin/pvosetup" records --root "$root" --newest)
step "Filing $mail as user JOE of the repository SRVA"
status=0
"$bin/sorvellhost" --server SRVA --user JOE "$mail" || status=$?

step "What this run filed (pvosetup list --root $root shows everything)"
"$bin/pvosetup" records --root "$root" --after "$before"
exit "$status"
