#!/usr/bin/env bash
# Builds the rpm and deb packages from the configured build tree into a
# directory of their own, the way `cmake --build build --target package` does.
#   build_packages.sh <cpack> <CPackConfig.cmake> <out-dir> [cpack options...]
set -euo pipefail
cpack=$1 config=$2 out=$3
shift 3
rm -rf "$out"
"$cpack" -G "RPM;DEB" --config "$config" -B "$out" "$@" >"$out.log" 2>&1 || { cat "$out.log" >&2; exit 1; }
rpms=("$out"/*.rpm) debs=("$out"/*.deb)
[ "${#rpms[@]}" -eq 1 ] && [ -f "${rpms[0]}" ] || { echo "expected one .rpm in $out" >&2; exit 1; }
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb in $out" >&2; exit 1; }
echo "built ${rpms[0]} and ${debs[0]}"
