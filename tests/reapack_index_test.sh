#!/usr/bin/env bash
# The ReaPack index that `make dist` writes, generated from small files: read back with libxml2's
# parser (xmllint), every text as it went in, every hash the multihash of the file it names.
#   reapack_index_test.sh CMAKE XMLLINT SOURCE_DIR
set -euo pipefail

cmake=$1
xmllint=$2
source_dir=$3
script=$source_dir/cmake/reapack_index.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expect_equal() {  # WHAT ACTUAL EXPECTED
  [ "$2" == "$3" ] || fail "$1: got '$2', expected '$3'"
}

xpath() {  # FILE EXPRESSION
  "$xmllint" --xpath "$2" "$1"
}

# Every source's hash against the file in DIR that its URL names; prints one line per mismatch.
hash_mismatches() {  # INDEX DIR
  local count i url name hash actual
  count=$(xpath "$1" 'count(//source)')
  for ((i = 1; i <= count; i++)); do
    url=$(xpath "$1" "string((//source)[$i])")
    hash=$(xpath "$1" "string((//source)[$i]/@hash)")
    name=${url##*/}
    if [ ! -f "$2/$name" ]; then
      echo "no file $name for $url"
      continue
    fi
    actual=1220$(sha256sum "$2/$name" | cut -d' ' -f1)
    [ "$hash" == "$actual" ] || echo "$name: hash $hash, file $actual"
  done
}

generate() {  # OUTPUT VERSION DOWNLOAD_URL CHANGELOG SOURCES [more -D arguments]
  local output=$1 version=$2 url=$3 changelog=$4 sources=$5
  shift 5
  "$cmake" -DOUTPUT="$output" -DVERSION="$version" -DDOWNLOAD_URL="$url" \
    -DCHANGELOG="$changelog" -DSOURCES="$sources" "$@" -P "$script"
}

dist=$work/dist
mkdir -p "$dist"
printf 'ELF module \000\001\002' >"$dist/reaper_tallywick.so"
printf 'MZ module \377\376' >"$dist/reaper_tallywick.dll"
cat >"$work/CHANGELOG.md" <<'TEXT'
# Changes

## 1.2.4
- later & not this one

## 1.2.3
- Fader <moves> & "quoted" 'names'; a ]]> too

## 1.2.2
- earlier
TEXT
description='Serves <mixers> & "consoles" '"'"'everywhere'"'"''
author='A & B <team>'
url='https://example.com/get?release=1.2.3&x=<y>/1.2.3/'

SOURCE_DATE_EPOCH=1700000000 generate "$dist/index.xml" 1.2.3 "$url" "$work/CHANGELOG.md" \
  "linux64=$dist/reaper_tallywick.so;win64=$dist/reaper_tallywick.dll" \
  -DAUTHOR="$author" -DDESCRIPTION="$description"
index=$dist/index.xml

"$xmllint" --noout "$index" || fail "the index is not well-formed XML"
expect_equal "root" "$(xpath "$index" 'name(/*)')" index
expect_equal "index version" "$(xpath "$index" 'string(/index/@version)')" 1
expect_equal "index name" "$(xpath "$index" 'string(/index/@name)')" TALLYWICK
expect_equal "category" "$(xpath "$index" 'string(/index/category/@name)')" Extensions
expect_equal "packages" "$(xpath "$index" 'count(/index/category/reapack)')" 1
package=/index/category/reapack
expect_equal "package name" "$(xpath "$index" "string($package/@name)")" TALLYWICK.ext
expect_equal "package type" "$(xpath "$index" "string($package/@type)")" extension
expect_equal "description" "$(xpath "$index" "string($package/@desc)")" "$description"
expect_equal "versions" "$(xpath "$index" "count($package/version)")" 1
version=$package/version
expect_equal "version name" "$(xpath "$index" "string($version/@name)")" 1.2.3
expect_equal "author" "$(xpath "$index" "string($version/@author)")" "$author"
expect_equal "time" "$(xpath "$index" "string($version/@time)")" 2023-11-14T22:13:20Z
expect_equal "changelog" "$(xpath "$index" "string($version/changelog)")" \
  "- Fader <moves> & \"quoted\" 'names'; a ]]> too"
expect_equal "sources" "$(xpath "$index" "count($version/source)")" 2
expect_equal "linux file" "$(xpath "$index" "string($version/source[@platform='linux64']/@file)")" \
  reaper_tallywick.so
expect_equal "windows file" "$(xpath "$index" "string($version/source[@platform='win64']/@file)")" \
  reaper_tallywick.dll
expect_equal "linux URL" "$(xpath "$index" "string($version/source[@platform='linux64'])")" \
  'https://example.com/get?release=1.2.3&x=<y>/1.2.3/reaper_tallywick.so'
for platform in linux64 win64; do
  hash=$(xpath "$index" "string($version/source[@platform='$platform']/@hash)")
  [[ $hash =~ ^1220[0-9a-f]{64}$ ]] || fail "$platform hash '$hash' is not 1220 and 64 lowercase hex digits"
done
mismatches=$(hash_mismatches "$index" "$dist")
expect_equal "hash mismatches" "$mismatches" ""

# The check itself: a file changed after the index was written is caught.
printf 'changed' >>"$dist/reaper_tallywick.dll"
mismatches=$(hash_mismatches "$index" "$dist")
[[ $mismatches == reaper_tallywick.dll:* ]] || fail "a changed file was not caught: '$mismatches'"

# Refusals: no index is written for a version without changelog, a malformed version, an unknown
# platform, a missing file, or a control character in a text.
refused() {  # WHAT, then generate's arguments
  local what=$1
  shift
  rm -f "$work/refused.xml"
  if generate "$work/refused.xml" "$@" >/dev/null 2>&1; then
    fail "$what: accepted"
  elif [ -e "$work/refused.xml" ]; then
    fail "$what: an index was written"
  fi
}
linux_only="linux64=$dist/reaper_tallywick.so"
refused "version without changelog" 9.9.9 "$url" "$work/CHANGELOG.md" "$linux_only"
refused "malformed version" 1.2.x "$url" "$work/CHANGELOG.md" "$linux_only"
refused "unknown platform" 1.2.3 "$url" "$work/CHANGELOG.md" "beos=$dist/reaper_tallywick.so"
refused "missing file" 1.2.3 "$url" "$work/CHANGELOG.md" "linux64=$dist/absent.so"
refused "control character" 1.2.3 "$url" "$work/CHANGELOG.md" "$linux_only" \
  -DAUTHOR="$(printf 'bell\a')"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s); the index was:" >&2
  cat "$index" >&2
  exit 1
fi
echo "reapack index: all checks passed"
