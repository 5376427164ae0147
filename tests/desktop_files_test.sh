#!/usr/bin/env bash
# The menu entry, the bank file type and the software-centre metadata, each
# checked by the desktop's own tool, and naming the same type and entry.
#   desktop_files_test.sh APP_DIR
set -euo pipefail
app="$1"
entry="$app/tiku-editor.desktop"
mime="$app/tiku-mime.xml"
metainfo="$app/org.example.tiku.metainfo.xml"

for tool in desktop-file-validate appstreamcli update-mime-database; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/test installs it)"
    exit 77
  fi
done

fail() { echo "FAIL: $*" >&2; exit 1; }

# desktop-file-validate exits 0 on hints too: any output fails.
out="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"

out="$(appstreamcli validate --no-net "$metainfo" 2>&1)" || fail "appstreamcli validate: $out"

# update-mime-database exits 0 even on a file it can't parse: judge by what
# it says and by the database it builds.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/share/mime/packages"
cp "$mime" "$tmp/share/mime/packages/tiku.xml"
out="$(XDG_DATA_DIRS="$tmp/share" update-mime-database "$tmp/share/mime" 2>&1)"
[ -z "$out" ] || fail "update-mime-database: $out"
grep -qx '50:application/x-tiku:\*\.tiku' "$tmp/share/mime/globs2" || fail "*.tiku is not application/x-tiku"
grep -q '<comment xml:lang="zh_CN">题库文件</comment>' "$tmp/share/mime/application/x-tiku.xml" ||
  fail "no Chinese comment 题库文件"

grep -qx 'MimeType=application/x-tiku;' "$entry" || fail "the menu entry does not open banks"
grep -q '<mediatype>application/x-tiku</mediatype>' "$metainfo" || fail "the metadata does not name the bank type"
grep -q '<launchable type="desktop-id">tiku-editor.desktop</launchable>' "$metainfo" ||
  fail "the metadata does not launch the menu entry"
echo "menu entry, bank file type and metadata are valid"
