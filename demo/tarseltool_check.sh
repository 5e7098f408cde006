#!/bin/sh
# Checks tarseltool: the registration order, new objects of every class the
# base layer, the geometry and the cluster library create, and every seed
# object converted to binary and back (its text form unchanged; od as the
# oracle for one binary file).
set -eu
tool=$1
seeds=$2
dir=$3
mkdir -p "$dir"
"$tool" init > "$dir/init"
cat > "$dir/init.expected" <<'END'
ebs 0x000 39
vbs 0x400 1
ets 0x001 50
egr 0x002 10
eim 0x004 31
ege 0x003 15
egp 0x007 23
evc 0x015 27
enn 0x00D 14
egc 0x016 35
erf 0x01F 14
epi 0x00B 38
est 0x00C 20
vfs 0x413 27
vde 0x41F 20
vbf 0x416 40
vpf 0x41C 23
vfr 0x401 57
vfh 0x415 31
vpt 0x42B 7
vop 0x42C 16
vqc 0x423 15
vgc 0x424 6
vcl 0x42A 7
vlf 0x425 26
vcs 0x426 3
vcf 0x427 18
vfv 0x428 11
vtr 0x429 16
END
cmp "$dir/init" "$dir/init.expected"
# A new object of CLASS in both forms dumps alike; SEED (of that class)
# converts to binary and back unchanged and dumps as it is stored.
check_class() {
  class=$1
  seed=$2
  for form in text binary; do
    "$tool" new "$class" "$dir/new.$form" "$form"
    "$tool" dump "$dir/new.$form" > "$dir/dump.$form"
  done
  cmp "$dir/dump.text" "$dir/dump.binary"
  name=$(basename "$seed")
  "$tool" convert "$seed" "$dir/$name.binary" binary
  "$tool" convert "$dir/$name.binary" "$dir/$name.text" text
  cmp "$seed" "$dir/$name.text"
  "$tool" dump "$dir/$name.binary" > "$dir/$name.dump"
  printf '\n' | cat "$seed" - | cmp - "$dir/$name.dump"
}
for class in ByteArr FloatArr IntArr ShortArr FloatObj IntObj StringObj \
             StringListObj BoolObj DoubleObj StringArr Int64Obj; do
  check_class "ebs_$class" "$seeds/$class"
  head -c 4 "$dir/new.text" | grep -q '^ebs_'
done
test "$(cat "$dir/dump.text")" = 'ebs_Int64Obj 0 '
for class in ets_AbsPhaseVec ets_ComplexVec ets_Float2DMat ets_Float2DVecArr \
             ets_Float3DMat ets_Float3DMatArr ets_Float3DVecArr ets_FloatRect \
             ets_Int2DVecArr ets_Int3DVecArr ets_IntRect ets_FloatRectObj \
             ets_Float2DAlt ets_Float3DAlt ege_Cluster2D; do
  check_class "$class" "$seeds/$class"
done
test "$(cat "$dir/dump.text")" = 'ege_Cluster2D 1.00 size = 0'
bytes=$(od -An -tx1 -v "$dir/ets_FloatRect.binary" | tr -s ' \n' '  ')
test "$bytes" = ' 00 03 13 10 00 00 00 00 00 00 00 00 00 00 00 00 20 41 00 00 a0 41 '
bytes=$(od -An -tx1 -v "$dir/FloatObj.binary" | tr -s ' \n' '  ')
test "$bytes" = ' 00 03 19 00 00 00 00 00 00 3f '
# Refusals: a class the base layer does not create, content of no class.
if "$tool" new ebs_Object "$dir/x" text 2> "$dir/err"; then exit 1; fi
grep -q "creation of class 'ebs_Object' is disabled or not implemented" "$dir/err"
if "$tool" new ets_FloatPolygon "$dir/x" text 2> "$dir/err"; then exit 1; fi
grep -q "creation of class 'ets_FloatPolygon' is disabled or not implemented" "$dir/err"
printf 'no class here' > "$dir/bad"
if "$tool" dump "$dir/bad" 2> "$dir/err"; then exit 1; fi
grep -q 'Could not detect format of ascii file' "$dir/err"
echo ok
