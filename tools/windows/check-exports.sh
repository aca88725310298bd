#!/usr/bin/env bash
# check-exports.sh OBJDUMP DLL EXPECTED [pe32|pe32+]
# The DLL's export table, as objdump -p lists it, holds every name of
# EXPECTED (one a line; "name @n" also pins the ordinal) and nothing with a
# C++ mangled name; with a third argument the file is that PE format.
set -eu
objdump=$1 dll=$2 expected=$3 format=${4:-}
dump=$("$objdump" -p "$dll")
fail=0
if [ -n "$format" ]; then
  magic=$(printf '%s\n' "$dump" | awk '$1 == "Magic" {print $2}')
  want=$([ "$format" = pe32 ] && echo 010b || echo 020b)
  if [ "$magic" != "$want" ]; then
    echo "$dll: optional header magic $magic, not $want ($format)"
    fail=1
  fi
fi
# "[Ordinal/Name Pointer] Table" rows: "[   3] name" (index into the table,
# whose ordinal is index + ordinal base) or "[   3] +base[   4] name" in
# newer binutils.
base=$(printf '%s\n' "$dump" | sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p')
names=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(+base\[ *\([0-9]*\)\] \)\{0,1\}\([^ ]*\)$/\1 \3 \4/p' |
  awk -v base="${base:-1}" '{ if (NF == 3) print $3, $2; else print $2, $1 + base }')
if [ -z "$names" ]; then
  echo "$dll: no exports"
  exit 1
fi
while read -r name ordinal; do
  [ -z "$name" ] && continue
  case "$name" in \#*) continue ;; esac
  got=$(printf '%s\n' "$names" | awk -v n="$name" '$1 == n {print $2}')
  if [ -z "$got" ]; then
    echo "$dll: missing export $name"
    fail=1
  elif [ -n "$ordinal" ] && [ "@$got" != "$ordinal" ]; then
    echo "$dll: $name has ordinal @$got, not $ordinal"
    fail=1
  fi
done < "$expected"
mangled=$(printf '%s\n' "$names" | awk '$1 ~ /^_Z/ {print $1}')
if [ -n "$mangled" ]; then
  echo "$dll: C++ names exported:" $mangled
  fail=1
fi
count=$(printf '%s\n' "$names" | wc -l)
[ "$fail" = 0 ] && echo "$dll: $count exports, all of $(basename "$expected") present"
exit "$fail"
