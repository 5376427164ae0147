#!/usr/bin/env bash
# Builds the Debian package from this build tree with CPack (into the build
# tree), checks what it holds and declares, unpacks it with dpkg -x into a
# temporary folder, and runs the unpacked tiku on the example bank.
#   package_test.sh BUILD_DIR EXAMPLE_BANK VERSION
set -euo pipefail
build="$1"
bank="$2"
version="$3"

for tool in cpack dpkg-deb dpkg dpkg-shlibdeps appstreamcli; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/test installs it)"
    exit 77
  fi
done

fail() { echo "FAIL: $*" >&2; exit 1; }

out="$build/package-test"
rm -rf "$out"
log="$(cpack --config "$build/CPackConfig.cmake" -B "$out" 2>&1)" || fail "cpack: $log"
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: $log"
deb="${debs[0]}"

contents="$(dpkg-deb -c "$deb")"
for path in usr/bin/tiku usr/bin/tiku-editor usr/share/applications/tiku-editor.desktop \
  usr/share/mime/packages/tiku.xml usr/share/metainfo/org.example.tiku.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/tiku.svg usr/share/icons/hicolor/scalable/mimetypes/application-x-tiku.svg; do
  grep -q " \./$path\$" <<<"$contents" || fail "the package lacks /$path"
done

field() { dpkg-deb -f "$deb" "$1"; }
# Whether a relationship field names a package, alone or as an alternative.
names() { sed -E 's/ *\([^)]*\)//g; s/ *[,|] */\n/g' <<<"$2" | grep -qxF "$1"; }
[ "$(field Package)" = tiku ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
# Found by dpkg-shlibdeps from the programs, not written by hand.
for dep in libc6 libstdc++6 libqt6widgets6; do
  names "$dep" "$(field Depends)" || fail "Depends lacks $dep: $(field Depends)"
done
# libzip is opened only when a Word document is read: named by the build.
grep -qE '(^|[ ,|])libzip[0-9]+([ ,(]|$)' <<<"$(field Depends)" || fail "Depends lacks libzip: $(field Depends)"
for rec in fonts-wqy-microhei fcitx5-frontend-qt6; do
  names "$rec" "$(field Recommends)" || fail "Recommends lacks $rec: $(field Recommends)"
done

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
[ "$("$root/usr/bin/tiku" --version)" = "tiku $version" ] || fail "the unpacked tiku --version"
check="$("$root/usr/bin/tiku" check "$bank" 2>&1)" || fail "the unpacked tiku check $bank: $check"
[ -z "$check" ] || fail "tiku check $bank: $check"
# The Word import opens libzip by its own name.
word="$(dirname "$bank")/几何练习.docx"
imported="$(cd "$root" && cp "$word" . && "$root/usr/bin/tiku" import 几何练习.docx 2>&1)" ||
  fail "the unpacked tiku import of $word: $imported"
log="$(appstreamcli validate-tree --no-net "$root" 2>&1)" || fail "appstreamcli validate-tree: $log"
echo "$(basename "$deb"): contents, dependencies and the unpacked tiku are right"
