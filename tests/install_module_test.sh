#!/usr/bin/env bash
# `make install` / `make uninstall` against a temporary REAPER resource path: where the module
# goes, what is printed, that a loaded copy is never written into, and that uninstall removes
# exactly that one file.
#   install_module_test.sh SOURCE_DIR
set -euo pipefail

source_dir=$1
script=$source_dir/scripts/install-module
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir -p "$work/build"
module=$work/build/reaper_tallywick.so
printf 'first build\000' >"$module"

# REAPER_RESOURCE_PATH set: its UserPlugins folder is created when missing.
resource="$work/resource path"
plugins=$resource/UserPlugins
output=$(REAPER_RESOURCE_PATH=$resource "$script" install "$module")
cmp -s "$module" "$plugins/reaper_tallywick.so" || fail "the installed file differs from the module"
[ -x "$plugins/reaper_tallywick.so" ] || fail "the installed module is not executable"
[[ $output == *"installed $plugins/reaper_tallywick.so"* ]] || fail "no destination in: $output"
[[ $output == *"restart REAPER"* ]] || fail "no word about restarting REAPER in: $output"
leftovers=$(find "$plugins" -name '.reaper_tallywick.so.*')
[ -z "$leftovers" ] || fail "temporary files left behind: $leftovers"

# An update while the old file is open (as a running REAPER holds it): the open copy keeps its
# bytes, the folder gets the new ones.
exec 3<"$plugins/reaper_tallywick.so"
printf 'second build\000' >"$module"
REAPER_RESOURCE_PATH=$resource "$script" install "$module" >/dev/null
cmp -s "$module" "$plugins/reaper_tallywick.so" || fail "the update did not reach the folder"
[ "$(head -c 11 <&3)" == "first build" ] || fail "the open copy was written into"
exec 3<&-

# Uninstall through the make target: exactly that file goes, its neighbours stay.
printf 'other extension' >"$plugins/reaper_other.so"
printf 'update binary' >"$plugins/tallywick"
output=$(REAPER_RESOURCE_PATH=$resource make -s -C "$source_dir" uninstall)
[ ! -e "$plugins/reaper_tallywick.so" ] || fail "make uninstall left the module"
[[ $output == *"removed $plugins/reaper_tallywick.so"* ]] || fail "no removal reported: $output"
[ -f "$plugins/reaper_other.so" ] && [ -f "$plugins/tallywick" ] || fail "a neighbour was removed"
output=$(REAPER_RESOURCE_PATH=$resource "$script" uninstall reaper_tallywick.so) ||
  fail "a second uninstall failed"
[[ $output == *"nothing to remove"* ]] || fail "a second uninstall said: $output"

# Without REAPER_RESOURCE_PATH (or with it empty): REAPER's folder under the home directory.
mkdir -p "$work/home"
HOME=$work/home REAPER_RESOURCE_PATH= "$script" install "$module" >/dev/null
cmp -s "$module" "$work/home/.config/REAPER/UserPlugins/reaper_tallywick.so" ||
  fail "not installed under ~/.config/REAPER/UserPlugins"
(unset REAPER_RESOURCE_PATH && HOME=$work/home "$script" uninstall reaper_tallywick.so >/dev/null)
[ ! -e "$work/home/.config/REAPER/UserPlugins/reaper_tallywick.so" ] ||
  fail "not removed from ~/.config/REAPER/UserPlugins"

# A module that is not there is an error, and nothing is created.
if REAPER_RESOURCE_PATH=$work/none "$script" install "$work/build/absent.so" 2>/dev/null; then
  fail "installing a missing module succeeded"
fi
[ ! -e "$work/none" ] || fail "a failed install created the resource folder"

# make install builds the release module and installs that file.
recipe=$(make -n -C "$source_dir" install)
[[ $recipe == *"cmake --build build/release"* ]] || fail "make install does not build the release"
[[ $recipe == *"scripts/install-module install build/reaper_tallywick.so"* ]] ||
  fail "make install does not install build/reaper_tallywick.so: $recipe"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "install and uninstall: all checks passed"
