#!/bin/sh
# Writes both stored forms with tarselstream, reads them back and checks the
# printed values and the binary bytes (od as the oracle).
set -eu
tool=$1
dir=$2
mkdir -p "$dir"
expected="$dir/tarselstream.expected"
cat > "$expected" <<'END'
version = 1.01
size = 3
point = ( 12, -7 )
name = "ab"
mask = 0X1F
flags = true false
big = -9000000000000000000
id = 1
small = 255 -1 65535 -32768 3000000000
ratio = 0.125

END
for form in text binary; do
  "$tool" write "$form" "$dir/values.$form"
  "$tool" read "$dir/values.$form" > "$dir/read.$form"
done
printf 'io type = 2 (text)\n' | cat - "$expected" | cmp - "$dir/read.text"
printf 'io type = 3 (binary)\n' | cat - "$expected" | cmp - "$dir/read.binary"
grep -q '^# values of every stored type$' "$dir/values.text"
grep -q '^version = 1.01$' "$dir/values.text"
bytes=$(od -An -tx1 -v "$dir/values.binary" | tr -s ' \n' '  ')
for want in '00 03 ' ' 01 00 00 00 ' ' 61 62 00 ' ' 1f 00 00 00 01 00 '; do
  case "$bytes" in
    *"$want"*) ;;
    *) echo "missing bytes '$want' in: $bytes" >&2; exit 1 ;;
  esac
done
# A missing file and a directory give the error's text and a failure code.
if "$tool" read "$dir/none" 2> "$dir/err"; then exit 1; fi
grep -q "^esm_NotFoundError .*File not found$" "$dir/err"
if "$tool" read "$dir" 2> "$dir/err"; then exit 1; fi
grep -q "^esm_AccessError " "$dir/err"
echo ok
