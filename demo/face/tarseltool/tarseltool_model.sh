#!/bin/sh
# Checks tarseltool over a small model tree: a set of arrays and values, a
# reference beside the model file, a bare name found along QMX_PATH (two
# folders, ';' and a blank) and a list file read lazily. The collectivated
# binary form holds the same objects and no file names.
set -eu
tool=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir/model" "$dir/lib1" "$dir/lib2"
cat > "$dir/model/MODEL.txt" <<'END'
ebs_ObjectList
ebs_ObjectRef to ebs_ObjectSet id = -3
ebs_ObjectRef to ebs_FloatArr size = 2 ( 1.5, -2 )
id = 2
ebs_ObjectRef to ebs_IntObj 8 
id = 7
ebs_ObjectRef to NULL 
id = 9
ebs_ObjectRef to ebs_ObjectList
ebs_ObjectRef to ebs_StringObj "inner"
end_of_list
end_of_list
ebs_ObjectFRef to "./part.txt"
"bare.txt"
ebs_ObjectFRef to "parts.lst"
end_of_list
END
printf 'ebs_FloatObj 0.25 ' > "$dir/model/part.txt"
printf 'ebs_IntObj 77 ' > "$dir/lib2/bare.txt"
printf 'a.txt\nb.txt\nc.txt\n' > "$dir/lib2/parts.lst"
for n in a b c; do printf 'ebs_StringObj "%s"' "$n" > "$dir/lib1/$n.txt"; done
export QMX_PATH="$dir/lib1; $dir/lib2"
"$tool" dump "$dir/model/MODEL.txt" > "$dir/dump.txt"
grep -q 'ebs_FloatObj 0.25' "$dir/dump.txt"
grep -q 'ebs_IntObj 77' "$dir/dump.txt"
grep -q 'ebs_ObjectFRef to "a.txt"' "$dir/dump.txt"
"$tool" collectivate "$dir/model/MODEL.txt" "$dir/OUT.bin" binary
cd "$dir"
unset QMX_PATH
"$tool" dump OUT.bin > out.txt
if grep -q '\.txt' out.txt; then echo "file names left" >&2; exit 1; fi
for v in 'ebs_FloatArr size = 2 ( 1.5, -2 )' 'ebs_IntObj 8' 'ebs_FloatObj 0.25' \
         'ebs_IntObj 77' 'ebs_StringObj "a"' 'ebs_StringObj "c"' \
         'ebs_StringObj "inner"' 'ebs_ObjectRef to NULL'; do
  grep -qF "$v" out.txt || { echo "missing: $v" >&2; exit 1; }
done
