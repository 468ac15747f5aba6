#!/usr/bin/env bash
# check-exports.sh OBJDUMP DLL DEF: every name the .def file exports is in the DLL's export
# table by that name, and every NONAME entry is there by its ordinal. Prints the count; fails
# naming what is missing.
set -euo pipefail
objdump=$1 dll=$2 def=$3
want=$(awk 'BEGIN{on=0} /^EXPORTS/{on=1;next} on&&NF&&$1!~/^;/&&!/NONAME/{print $1}' "$def" | sed 's/=.*//' | sort -u)
table=$("$objdump" -p "$dll")
for ordinal in $(awk 'BEGIN{on=0} /^EXPORTS/{on=1;next} on&&/NONAME/{for(i=1;i<=NF;i++) if($i~/^@/) print substr($i,2)}' "$def"); do
    if ! grep -Eq "\+base\[ *$ordinal\]" <<<"$table"; then
        echo "$(basename "$dll") lacks ordinal $ordinal"; exit 1
    fi
done
have=$(awk '/\[Ordinal\/Name Pointer\] Table/{on=1;next} on&&/^[ \t]*\[/{print $NF} on&&/^$/{on=0}' <<<"$table" | sort -u)
missing=$(comm -23 <(echo "$want") <(echo "$have"))
if [ -n "$missing" ]; then
    echo "$(basename "$dll") lacks exports:"; echo "$missing"; exit 1
fi
echo "$(basename "$dll"): $(echo "$want" | grep -c .) exports by name"
