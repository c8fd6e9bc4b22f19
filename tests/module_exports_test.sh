#!/bin/sh
# The Windows module's export and import tables, read with objdump -p: it must export exactly
# ReaperPluginEntry, and import only system DLLs, none of MinGW's runtime DLLs (libstdc++,
# libgcc_s, libwinpthread), which a user's machine does not have.
# usage: module_exports_test.sh OBJDUMP MODULE
set -eu
objdump=$1
module=$2
headers=$("$objdump" -p "$module")

exports=$(printf '%s\n' "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\).*/\1/p')
imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p')

status=0
if [ "$exports" != "ReaperPluginEntry" ]; then
  echo "exports are not exactly ReaperPluginEntry:"
  printf '  %s\n' $exports
  status=1
fi
if [ -z "$imports" ]; then
  echo "no import table found"
  status=1
fi
for dll in $imports; do
  case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | ws2_32.dll | user32.dll | advapi32.dll) ;;
    *)
      echo "imports a DLL that is not part of Windows: $dll"
      status=1
      ;;
  esac
done
echo "exports: $exports"
echo "imports:" $imports
exit $status
