#!/usr/bin/env bash
# The marker stamping tool and the CPack step that calls it: a marker is
# rewritten in place, three bytes and nothing else, and anything other than
# exactly one marker stops the packaging.
#   stamp_tool_test.sh <stamp_bundle_kind> <stamp_staged_marker.cmake> <cmake>
set -euo pipefail
stamp=$1 script=$2 cmake=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=__KESTREL_BUNDLE_TYPE_VAR_

# name | file content (printf format) | code to write | expected exit | expected message or code read back
cases=(
  "one marker|head\0${prefix}RPM\0tail|DEB|0|DEB"
  "marker at the very end|${prefix}RPM|APP|0|APP"
  "no marker|just some program bytes|DEB|1|found 0"
  "prefix without a code|head\0${prefix}\0${prefix}rpm\0|DEB|1|found 0"
  "two markers|${prefix}RPM\0${prefix}DEB\0|DEB|1|found 2"
  "unknown code|${prefix}RPM\0|XYZ|1|unknown bundle code XYZ"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name content code status expect <<<"$case"
  f=$work/exe
  printf "$content" >"$f"
  cp "$f" "$work/before"
  set +e
  msg=$("$stamp" "$f" "$code" 2>&1)
  rc=$?
  set -e
  [ "$rc" = "$status" ] || fail "$name: exit $rc, expected $status ($msg)"
  if [ "$status" = 0 ]; then
    [ "$("$stamp" --read "$f")" = "$expect" ] || fail "$name: reads back $("$stamp" --read "$f")"
    [ "$(stat -c %s "$f")" = "$(stat -c %s "$work/before")" ] || fail "$name: size changed"
    [ "$(cmp -l "$work/before" "$f" | wc -l)" -le 3 ] || fail "$name: more than the code changed"
  else
    grep -qF "$expect" <<<"$msg" || fail "$name: message '$msg' lacks '$expect'"
    cmp -s "$work/before" "$f" || fail "$name: the file was changed although the tool failed"
    if [[ "$expect" == found* ]]; then
      "$stamp" --read "$f" >/dev/null 2>&1 && fail "$name: --read accepted it"
    fi
  fi
  echo "ok: $name"
done
"$stamp" "$work/missing" DEB 2>/dev/null && fail "a missing file was accepted"

# The CPack step: the generator decides the code; failures stop the package.
staged=$work/staging/usr/bin
mkdir -p "$staged"
run_step() {
  "$cmake" -DCPACK_GENERATOR="$1" -DCPACK_TEMPORARY_INSTALL_DIRECTORY="$work/staging" \
    -DCPACK_PACKAGING_INSTALL_PREFIX=/usr -DCPACK_MV_EXECUTABLE=mournvale -DCPACK_MV_STAMP_TOOL="$stamp" \
    -P "$script" >"$work/step.log" 2>&1
}
for gen_code in RPM:RPM DEB:DEB; do
  printf "elf\0${prefix}RPM\0" >"$staged/mournvale"
  run_step "${gen_code%%:*}" || { cat "$work/step.log" >&2; fail "the ${gen_code%%:*} step failed"; }
  [ "$("$stamp" --read "$staged/mournvale")" = "${gen_code##*:}" ] || fail "the ${gen_code%%:*} step wrote the wrong code"
done
printf "elf without marker" >"$staged/mournvale"
run_step DEB && fail "the step accepted an executable without marker"
grep -q "found 0" "$work/step.log" || fail "the step did not say why it failed"
printf "elf\0${prefix}RPM\0" >"$staged/mournvale"
run_step TGZ && fail "the step accepted a generator without bundle kind"
rm "$staged/mournvale"
run_step RPM && fail "the step accepted a missing executable"
echo "ok: packaging step"
