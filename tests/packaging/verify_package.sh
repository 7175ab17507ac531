#!/usr/bin/env bash
# Installs one package into a scratch root with its own package manager and
# checks what a player's system gets: the file list, the desktop entry, the
# metainfo, the icons, the dependencies, and the executable with the bundle
# marker of its package kind.
#   verify_package.sh <deb|rpm> <package-dir> <stamp_bundle_kind> <strip> <built mournvale> <mournvale-bundle-kind>
set -euo pipefail
kind=$1 pkgdir=$2 stamp=$3 strip=$4 built=$5 kind_tool=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
fail() { echo "FAIL: $*" >&2; exit 1; }

expected_files="/usr/bin/mournvale
/usr/lib/mournvale/mournvale-frame-guard.so
/usr/share/applications/mournvale.desktop
/usr/share/icons/hicolor/128x128/apps/mournvale.png
/usr/share/icons/hicolor/256x256/apps/mournvale.png
/usr/share/icons/hicolor/32x32/apps/mournvale.png
/usr/share/locale/de/LC_MESSAGES/mournvale.mo
/usr/share/locale/es/LC_MESSAGES/mournvale.mo
/usr/share/locale/fr/LC_MESSAGES/mournvale.mo
/usr/share/locale/pl/LC_MESSAGES/mournvale.mo
/usr/share/locale/pt_BR/LC_MESSAGES/mournvale.mo
/usr/share/locale/ru/LC_MESSAGES/mournvale.mo
/usr/share/metainfo/com.ostrel.mournvale.metainfo.xml"

case "$kind" in
  deb)
    pkg=$(echo "$pkgdir"/*.deb) code=DEB
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$pkg" >"$work/install.log" 2>&1 ||
      { cat "$work/install.log" >&2; fail "dpkg could not install $pkg"; }
    grep -qx 'Status: install ok installed' <<<"$(dpkg --root="$root" -s mournvale)" || fail "dpkg does not list mournvale as installed"
    files=$(dpkg-deb -c "$pkg" | awk '$1 ~ /^-/ { sub(/^\./, "", $6); print $6 }' | sort)
    # Every dependency must name a package this Debian system has, at a version that satisfies it.
    depends=$(dpkg-deb -f "$pkg" Depends)
    for lib in libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4 libssl3 libsodium23 libarchive13 libbrotli1 libdbus-1-3 \
               libmanette-0.2-0; do
      grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
    done
    while read -r dep; do
      name=${dep%% *}
      installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "dependency $name is not a package of this system"
      if [[ "$dep" =~ \(([<>=]+)\ ([^\)]+)\) ]]; then
        op=${BASH_REMATCH[1]} want=${BASH_REMATCH[2]}
        case "$op" in '>=') op=ge ;; '<=') op=le ;; '=') op=eq ;; '>>') op=gt ;; '<<') op=lt ;; esac
        dpkg --compare-versions "$installed" "$op" "$want" || fail "installed $name $installed does not satisfy $dep"
      fi
    done < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//')
    ;;
  rpm)
    pkg=$(echo "$pkgdir"/*.rpm) code=RPM
    mkdir -p "$root"
    rpm --root "$root" --dbpath /var/lib/rpm --nodeps -i "$pkg" >"$work/install.log" 2>&1 ||
      { cat "$work/install.log" >&2; fail "rpm could not install $pkg"; }
    rpm --root "$root" --dbpath /var/lib/rpm -q mournvale >/dev/null || fail "rpm does not list mournvale as installed"
    # rpm -qlp also lists the directories the package owns: shared ones like
    # /usr/share/icons/hicolor must not be among them.
    # The program's own library folder is the package's; it is no file.
    # The list is read whole first: `grep -q` in a pipe stops reading at its
    # match, and under pipefail rpm's broken pipe would then fail the check.
    listed=$(rpm -qlp "$pkg" 2>/dev/null)
    files=$(grep -vx /usr/lib/mournvale <<<"$listed" | sort)
    grep -qx /usr/lib/mournvale <<<"$listed" || fail "the package does not own /usr/lib/mournvale"
    requires=$(rpm -qpR "$pkg" 2>/dev/null)
    for lib in gtk3 webkit2gtk4.1 libcurl openssl-libs libsodium libarchive libbrotli dbus-libs libmanette \
               'libgtk-3.so.0()(64bit)'; do
      grep -qF -- "$lib" <<<"$requires" || fail "Requires lacks $lib"
    done
    ;;
  *) fail "unknown package kind $kind" ;;
esac

[ "$files" = "$expected_files" ] || fail "package files differ from the expected list:
$files"
for f in $expected_files; do [ -f "$root$f" ] || fail "$f is not installed"; done

desktop-file-validate "$root/usr/share/applications/mournvale.desktop" || fail "the desktop entry does not validate"
grep -qx 'Categories=Game;RolePlaying;' "$root/usr/share/applications/mournvale.desktop" || fail "the desktop entry is not in Game"
grep -qx 'Exec=mournvale' "$root/usr/share/applications/mournvale.desktop" || fail "the desktop entry does not start mournvale"
for line in 'Comment[de]=Spiele das Onlinespiel Mournvale' 'GenericName[ru]=Онлайн-игра' 'Name=Mournvale'; do
  grep -qxF "$line" "$root/usr/share/applications/mournvale.desktop" || fail "the desktop entry lacks $line"
done
grep -q '^Name\[' "$root/usr/share/applications/mournvale.desktop" && fail "the desktop entry translates the product name"
for f in $expected_files; do
  case "$f" in *.mo) msgunfmt "$root$f" >/dev/null || fail "$f is no catalogue" ;; esac
done
appstreamcli validate --no-net "$root/usr/share/metainfo/com.ostrel.mournvale.metainfo.xml" || fail "the metainfo does not validate"
appstreamcli validate-tree --no-net "$root" || fail "the installed tree does not validate"

for size in 32 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/mournvale.png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
    fail "the ${size}px icon is not a $size by $size RGBA PNG"
done

exe=$root/usr/bin/mournvale
[ "$(stat -c %a "$exe")" = 755 ] || fail "/usr/bin/mournvale has mode $(stat -c %a "$exe")"
marker=$("$stamp" --read "$exe") || fail "the installed executable has no single bundle marker"
[ "$marker" = "$code" ] || fail "the installed executable carries the marker $marker, not $code"
# Apart from the marker, the installed executable is the build's, stripped.
cp "$built" "$work/reference"
"$strip" "$work/reference"
"$stamp" "$work/reference" "$code"
cmp "$work/reference" "$exe" || fail "the installed executable differs from the build beyond its marker"
# The kind the program's own marker logic reports for the code read from the package.
cp "$kind_tool" "$work/bundle-kind"
"$stamp" "$work/bundle-kind" "$marker"
reported=$("$work/bundle-kind")
[ "$reported" = "$kind" ] || fail "the program reports the bundle kind '$reported' for the marker $marker"
echo "$pkg: installed and verified"
