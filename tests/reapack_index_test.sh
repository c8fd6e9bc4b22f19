#!/usr/bin/env bash
# The ReaPack index that `make dist` writes, generated from small files: read back with libxml2's
# parser (xmllint), every text as it went in, every hash the multihash of the file it names, the
# versions of the previous index kept, and what ReaPack would refuse refused before publishing.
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

generate() {  # OUTPUT VERSION RELEASE_URL CHANGELOG SOURCES [more -D arguments]
  local output=$1 version=$2 url=$3 changelog=$4 sources=$5
  shift 5
  "$cmake" -DOUTPUT="$output" -DVERSION="$version" -DRELEASE_URL="$url" \
    -DCHANGELOG="$changelog" -DSOURCES="$sources" "$@" -P "$script"
}

dist=$work/dist
mkdir -p "$dist"
# One folder holds a release's files: each architecture's module under a name of its own.
printf 'ELF module \000\001\002' >"$dist/reaper_tallywick-x86_64.so"
printf 'ELF aarch64 \000\003' >"$dist/reaper_tallywick-aarch64.so"
printf 'ELF armv7l \000\004' >"$dist/reaper_tallywick-armv7l.so"
printf 'MZ module \377\376' >"$dist/reaper_tallywick-x86_64.dll"
all_sources="linux64=$dist/reaper_tallywick-x86_64.so;linux-aarch64=$dist/reaper_tallywick-aarch64.so"
all_sources+=";linux-armv7l=$dist/reaper_tallywick-armv7l.so;win64=$dist/reaper_tallywick-x86_64.dll"
cat >"$work/CHANGELOG.md" <<'TEXT'
# Changes

## 65535.0.65535
- the largest segments ReaPack stores

## 1.2.4
- later & not this one

## 1.2.3
- Fader <moves> & "quoted" 'names'; a ]]> too

## 1.2.2
- earlier
TEXT
description='Serves <mixers> & "consoles" '"'"'everywhere'"'"''
author='A & B <team>'
url="https://example.com/get?x=it's&y=%2fa%2F/"
website='https://example.com/tallywick'
issues='https://example.com/tallywick/issues?new=1&kind=bug'

SOURCE_DATE_EPOCH=1700000000 generate "$dist/index.xml" 1.2.3 "$url" "$work/CHANGELOG.md" \
  "$all_sources" -DAUTHOR="$author" -DDESCRIPTION="$description" -DWEBSITE_URL="$website" \
  -DISSUES_URL="$issues" 2>"$work/warnings.txt"
[ ! -s "$work/warnings.txt" ] || fail "warnings with every address given: $(cat "$work/warnings.txt")"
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
expect_equal "sources" "$(xpath "$index" "count($version/source)")" 4
# Each is installed under the name REAPER loads, downloaded from its own file in the release.
for platform in linux64 linux-aarch64 linux-armv7l; do
  expect_equal "$platform file" \
    "$(xpath "$index" "string($version/source[@platform='$platform']/@file)")" reaper_tallywick.so
done
expect_equal "windows file" "$(xpath "$index" "string($version/source[@platform='win64']/@file)")" \
  reaper_tallywick.dll
expect_equal "linux URL" "$(xpath "$index" "string($version/source[@platform='linux64'])")" \
  "https://example.com/get?x=it's&y=%2fa%2F/1.2.3/reaper_tallywick-x86_64.so"
expect_equal "aarch64 URL" "$(xpath "$index" "string($version/source[@platform='linux-aarch64'])")" \
  "https://example.com/get?x=it's&y=%2fa%2F/1.2.3/reaper_tallywick-aarch64.so"
expect_equal "armv7l URL" "$(xpath "$index" "string($version/source[@platform='linux-armv7l'])")" \
  "https://example.com/get?x=it's&y=%2fa%2F/1.2.3/reaper_tallywick-armv7l.so"
for platform in linux64 linux-aarch64 linux-armv7l win64; do
  hash=$(xpath "$index" "string($version/source[@platform='$platform']/@hash)")
  [[ $hash =~ ^1220[0-9a-f]{64}$ ]] || fail "$platform hash '$hash' is not 1220 and 64 lowercase hex digits"
done
mismatches=$(hash_mismatches "$index" "$dist")
expect_equal "hash mismatches" "$mismatches" ""

# The check itself: a file changed after the index was written is caught.
cp "$dist/reaper_tallywick-x86_64.dll" "$work/dll.keep"
printf 'changed' >>"$dist/reaper_tallywick-x86_64.dll"
mismatches=$(hash_mismatches "$index" "$dist")
[[ $mismatches == reaper_tallywick-x86_64.dll:* ]] || fail "a changed file was not caught: '$mismatches'"
cp "$work/dll.keep" "$dist/reaper_tallywick-x86_64.dll"

# The metadata, for the package and for the repository: the description as rich text with its
# braces and backslashes escaped, the platforms served, and the two links.
for metadata in "$package/metadata" /index/metadata; do
  about=$(xpath "$index" "string($metadata/description)")
  [[ $about == '{\rtf1'*'}' ]] || fail "$metadata: the description is no RTF document: $about"
  [[ $about == *"Serves <mixers> & \"consoles\" 'everywhere'"* ]] ||
    fail "$metadata: the description lacks the package's: $about"
  [[ $about == *"linux64, linux-aarch64, linux-armv7l, win64"* ]] ||
    fail "$metadata: the description does not name the platforms: $about"
  expect_equal "$metadata links" "$(xpath "$index" "count($metadata/link[@rel='website'])")" 2
  expect_equal "$metadata website" "$(xpath "$index" "string($metadata/link[1]/@href)")" "$website"
  expect_equal "$metadata issues" "$(xpath "$index" "string($metadata/link[2]/@href)")" "$issues"
  expect_equal "$metadata issues name" "$(xpath "$index" "string($metadata/link[2])")" \
    "Report a problem"
done
SOURCE_DATE_EPOCH=1700000000 generate "$work/braces.xml" 1.2.3 "$url" "$work/CHANGELOG.md" \
  "$all_sources" -DDESCRIPTION='a {brace} and \back\slash' 2>/dev/null
about=$(xpath "$work/braces.xml" "string(/index/metadata/description)")
[[ $about == *'a \{brace\} and \\back\\slash'* ]] || fail "RTF specials not escaped: $about"

# Without RELEASE_URL: an index all the same, pointing at the placeholder, and a loud warning.
generate "$work/placeholder.xml" 1.2.3 "" "$work/CHANGELOG.md" "$all_sources" \
  2>"$work/warnings.txt"
[[ $(cat "$work/warnings.txt") == *"POINTS AT A PLACEHOLDER"* ]] ||
  fail "no warning about the placeholder address: $(cat "$work/warnings.txt")"
[[ $(xpath "$work/placeholder.xml" "string(//source[@platform='linux64'])") == \
  https://example.com/tallywick/releases/1.2.3/reaper_tallywick-x86_64.so ]] ||
  fail "the placeholder index does not point at the placeholder"

# Every released version stays in the index: each release merges the index of the one before.
SOURCE_DATE_EPOCH=1690000000 generate "$work/previous.xml" 1.2.2 "$url" "$work/CHANGELOG.md" \
  "linux64=$dist/reaper_tallywick-x86_64.so" 2>/dev/null
cp "$dist/reaper_tallywick-x86_64.so" "$work/old-x86_64.so"
SOURCE_DATE_EPOCH=1700000000 generate "$work/merged.xml" 1.2.3 "$url" "$work/CHANGELOG.md" \
  "$all_sources" -DPREVIOUS_INDEX="$work/previous.xml" 2>/dev/null
SOURCE_DATE_EPOCH=1710000000 generate "$work/merged2.xml" 1.2.4 "$url" "$work/CHANGELOG.md" \
  "$all_sources" -DPREVIOUS_INDEX="$work/merged.xml" 2>/dev/null
"$xmllint" --noout "$work/merged2.xml" || fail "the merged index is not well-formed XML"
expect_equal "merged versions" \
  "$(for i in 1 2 3 4; do printf '%s ' "$(xpath "$work/merged2.xml" "string($package/version[$i]/@name)")"; done)" \
  "1.2.2 1.2.3 1.2.4  "
expect_equal "oldest version kept whole" \
  "$(xpath "$work/merged2.xml" "$package/version[@name='1.2.2']")" \
  "$(xpath "$work/previous.xml" "$package/version[@name='1.2.2']")"
expect_equal "middle version kept whole" \
  "$(xpath "$work/merged2.xml" "$package/version[@name='1.2.3']")" \
  "$(xpath "$work/merged.xml" "$package/version[@name='1.2.3']")"
expect_equal "merged packages" "$(xpath "$work/merged2.xml" 'count(//reapack)')" 1
expect_equal "merged metadata" "$(xpath "$work/merged2.xml" 'count(//metadata)')" 2

# Refusals: no index is written for a version without changelog, a malformed version or one that
# ReaPack cannot store, an address ReaPack refuses, an unknown platform, a missing file, two
# platforms on one file, a control character in a text, a description RTF cannot carry as it is,
# or a previous index that is not this package's, already holds this version or holds a version
# ReaPack would refuse.
refused() {  # WHAT REASON, then generate's arguments; REASON is a part of the expected message
  local what=$1 reason=$2 message
  shift 2
  rm -f "$work/refused.xml"
  if generate "$work/refused.xml" "$@" >/dev/null 2>"$work/refusal.txt"; then
    fail "$what: accepted"
  elif [ -e "$work/refused.xml" ]; then
    fail "$what: an index was written"
  else
    message=$(tr -s ' \n' ' ' <"$work/refusal.txt")
    [[ $message == *"$reason"* ]] || fail "$what: refused, but not for '$reason': $message"
  fi
}
linux_only="linux64=$dist/reaper_tallywick-x86_64.so"
generate "$work/largest.xml" 65535.0.65535 "$url" "$work/CHANGELOG.md" "$linux_only" ||
  fail "version 65535.0.65535, the largest ReaPack stores, was refused"
refused "version without changelog" "has no section" 9.9.9 "$url" "$work/CHANGELOG.md" "$linux_only"
refused "malformed version" "is not a version" 1.2.x "$url" "$work/CHANGELOG.md" "$linux_only"
for version in 1.65536.0 65536 1.2.100000 1.2.00065536 1.99999999999999999999; do
  refused "version $version" "above 65535" "$version" "$url" "$work/CHANGELOG.md" "$linux_only"
done
for bad_url in 'https://example.com/a b' 'https://example.com/<x>' 'https://example.com/"x"' \
  'https://example.com/%zz' 'https://example.com/%2' 'https://example.com/100%' \
  'https://example.com/{x}' 'https://example.com/a|b' 'https://example.com/a\\b' \
  'https://example.com/cafÃ©' 'example.com/releases' '/releases' 'https:///releases'; do
  refused "address $bad_url" "release address" 1.2.3 "$(printf '%b' "$bad_url")" "$work/CHANGELOG.md" "$linux_only"
  refused "website $bad_url" "website address" 1.2.3 "$url" "$work/CHANGELOG.md" "$linux_only" \
    -DWEBSITE_URL="$(printf '%b' "$bad_url")"
  refused "issues $bad_url" "problem report address" 1.2.3 "$url" "$work/CHANGELOG.md" "$linux_only" \
    -DISSUES_URL="$(printf '%b' "$bad_url")"
done
refused "unknown platform" "knows no platform" 1.2.3 "$url" "$work/CHANGELOG.md" "beos=$dist/reaper_tallywick-x86_64.so"
refused "missing file" "no file" 1.2.3 "$url" "$work/CHANGELOG.md" "linux64=$dist/absent.so"
refused "two platforms, one file" "same file" 1.2.3 "$url" "$work/CHANGELOG.md" \
  "linux64=$dist/reaper_tallywick-x86_64.so;linux-aarch64=$dist/reaper_tallywick-x86_64.so"
refused "control character" "control character" 1.2.3 "$url" "$work/CHANGELOG.md" "$linux_only" \
  -DAUTHOR="$(printf 'bell\a')"
refused "non-ASCII description" "printable ASCII" 1.2.3 "$url" "$work/CHANGELOG.md" "$linux_only" \
  -DDESCRIPTION="$(printf 'caf\xc3\xa9')"
refused "version already released" "already released" 1.2.3 "$url" "$work/CHANGELOG.md" "$linux_only" \
  -DPREVIOUS_INDEX="$work/merged.xml"
refused "missing previous index" "no previous index" 1.2.4 "$url" "$work/CHANGELOG.md" "$linux_only" \
  -DPREVIOUS_INDEX="$work/absent.xml"
sed 's/TALLYWICK\.ext/OTHER.ext/' "$work/previous.xml" >"$work/other.xml"
refused "previous index of another package" "has no package" 1.2.4 "$url" "$work/CHANGELOG.md" "$linux_only" \
  -DPREVIOUS_INDEX="$work/other.xml"
sed 's/version name="1\.2\.2"/version name="1.2.70000"/' "$work/previous.xml" >"$work/bad-old.xml"
refused "previous version ReaPack cannot store" "above 65535" 1.2.4 "$url" "$work/CHANGELOG.md" "$linux_only" \
  -DPREVIOUS_INDEX="$work/bad-old.xml"
head -c 600 "$work/previous.xml" >"$work/cut.xml"
refused "previous index cut short" "cut short" 1.2.4 "$url" "$work/CHANGELOG.md" "$linux_only" \
  -DPREVIOUS_INDEX="$work/cut.xml"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s); the index was:" >&2
  cat "$index" >&2
  exit 1
fi
echo "reapack index: all checks passed"
