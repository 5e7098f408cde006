#!/bin/sh
# Checks tarseltool: the registration order, new objects of every class the
# base layer, the geometry, estimation, network, image, cluster, graph and
# Gabor-cue and feature-space libraries create, and
# every seed object converted to binary and back (its text form unchanged;
# od as the oracle for one binary file).
set -eu
tool=$1
seeds=$2
dir=$3
rm -rf "$dir" && mkdir -p "$dir"  # nothing of an earlier run counts
# Runs the job lines of file $1 in one process of the tool (--jobs): every
# run must exit 0; the output of the k-th run lands in $1.k.
run_jobs() {
  "$tool" --jobs < "$1" > "$1.all"
  awk -v base="$1" -v runs="$(wc -l < "$1")" '
    /^exit [0-9]+$/ {
      n++
      if ($2 != 0) { printf "%s: run %d exited with %s\n", base, n, $2 > "/dev/stderr"; bad = 1 }
      printf "%s", text > (base "." n)
      close(base "." n)
      text = ""; started = 0
      next
    }
    { text = started ? text "\n" $0 : $0; started = 1 }
    END {
      if (n != runs) { printf "%s: %d of %d runs answered\n", base, n, runs > "/dev/stderr"; bad = 1 }
      exit bad
    }' "$1.all"
}
# Each class with the name of its seed in the seed folder.
classes='ebs_ByteArr:ByteArr ebs_FloatArr:FloatArr ebs_IntArr:IntArr ebs_ShortArr:ShortArr
         ebs_FloatObj:FloatObj ebs_IntObj:IntObj ebs_StringObj:StringObj
         ebs_StringListObj:StringListObj ebs_BoolObj:BoolObj ebs_DoubleObj:DoubleObj
         ebs_StringArr:StringArr ebs_Int64Obj:Int64Obj
         ets_AbsPhaseVec:ets_AbsPhaseVec ets_ComplexVec:ets_ComplexVec
         ets_Float2DMat:ets_Float2DMat ets_Float2DVecArr:ets_Float2DVecArr
         ets_Float3DMat:ets_Float3DMat ets_Float3DMatArr:ets_Float3DMatArr
         ets_Float3DVecArr:ets_Float3DVecArr ets_FloatRect:ets_FloatRect
         ets_Int2DVecArr:ets_Int2DVecArr ets_Int3DVecArr:ets_Int3DVecArr
         ets_IntRect:ets_IntRect ets_FloatRectObj:ets_FloatRectObj
         ets_FloatVec:ets_FloatVec ets_DoubleVec:ets_DoubleVec ets_FloatVecArr:ets_FloatVecArr
         ets_FloatMat:ets_FloatMat ets_DoubleVecArr:ets_DoubleVecArr ets_DoubleMat:ets_DoubleMat
         ets_FloatAlt:ets_FloatAlt ets_SparseMat:ets_SparseMat ets_SparseAlt:ets_SparseAlt
         ets_CompactVec:ets_CompactVec ets_CompactMat:ets_CompactMat ets_CompactAlt:ets_CompactAlt
         ets_Normalizer:ets_Normalizer ets_VectorMapArr:ets_VectorMapArr
         ets_VectorMap2DArr:ets_VectorMap2DArr est_KalmanSeq:est_KalmanSeq
         est_FloatLinEstResult:est_FloatLinEstResult est_LinearEstimator:est_LinearEstimator
         est_KalmanReg:est_KalmanReg est_KalmanSRIF:est_KalmanSRIF est_LDA:est_LDA
         est_ICA:est_ICA est_SVM:est_SVM est_SVMTrainParam:est_SVMTrainParam
         est_IdentityKernel:est_IdentityKernel est_SVMTrainData:est_SVMTrainData
         est_FermiKernel:est_FermiKernel enn_MlpNode:enn_MlpNode enn_MlpLayer:enn_MlpLayer
         enn_MlpNet:enn_MlpNet enn_MlpLearnParam:enn_MlpLearnParam enn_FastMlpNet:enn_FastMlpNet
         enn_TrainParam:enn_TrainParam enn_ActivityScheme:enn_ActivityScheme
         enn_BoostedClassifier:enn_BoostedClassifier enn_AdaBoostParam:enn_AdaBoostParam
         ets_Float2DAlt:ets_Float2DAlt ets_Float3DAlt:ets_Float3DAlt
         eim_ByteImage:eim_ByteImage eim_RGBByteImage:eim_RGBByteImage
         eim_UVByteImage:eim_UVByteImage eim_SegmLCByteImage:eim_SegmLCByteImage
         eim_ShortImage:eim_ShortImage eim_Camera:eim_Camera
         eim_Sep2DConvolution:eim_Sep2DConvolution eim_BoundaryExtractor:eim_BoundaryExtractor
         eim_ToneDownBckSpp:eim_ToneDownBckSpp eim_StereoImage:eim_StereoImage
         ege_Cluster2D:ege_Cluster2D ege_Cluster3D:ege_Cluster3D
         ege_BallCluster2D:ege_BallCluster2D ege_Cluster2DArr:ege_Cluster2DArr
         ege_Cluster3DArr:ege_Cluster3DArr ege_RBFMap2D:ege_RBFMap2D ege_RBFMap3D:ege_RBFMap3D
         egp_SpatialGraph:egp_SpatialGraph egp_SpatialNode:egp_SpatialNode
         egp_ObjGraph:egp_ObjGraph egp_ObjNode:egp_ObjNode egp_StdGraphMetric:egp_StdGraphMetric
         vfs_Projector:vfs_Projector vfs_ImageProjector:vfs_ImageProjector vfs_PolarMap:vfs_PolarMap
         vfs_KernelMap:vfs_KernelMap vfs_LdpMap:vfs_LdpMap vfs_LocalMapArr:vfs_LocalMapArr
         vfs_IdentityMap:vfs_IdentityMap vfs_SplitMap:vfs_SplitMap vfs_BiMap:vfs_BiMap
         vfs_KernelScalarMap:vfs_KernelScalarMap vfs_SubVecMap:vfs_SubVecMap
         vfs_TransVecMap:vfs_TransVecMap vfs_CascadeMap:vfs_CascadeMap
         vfs_ScalarMapRelator:vfs_ScalarMapRelator vfs_Hist2DScalarMap:vfs_Hist2DScalarMap
         vfs_AvgSimNormer:vfs_AvgSimNormer vfs_L1SimNormer:vfs_L1SimNormer
         vfs_L2SimNormer:vfs_L2SimNormer vfs_DummySimNormer:vfs_DummySimNormer
         vfs_MaxQSimNormer:vfs_MaxQSimNormer vfs_StdDevSimNormer:vfs_StdDevSimNormer
         vfs_SimNormerArr:vfs_SimNormerArr vfs_WindowSimNormer:vfs_WindowSimNormer
         vfs_RelatorSimNormerArrRelator:vfs_RelatorSimNormerArrRelator
         egp_RawGraph:egp_RawGraph egp_RawNode:egp_RawNode'
# The Gabor-cue library's classes with a stored form (all creatable ids but
# the spatial transform, the frequency transform and the spatial kernel).
gabor_classes='egc_GaborParam:egc_GaborParam egc_FrqKernel:egc_FrqKernel egc_AbsCue:egc_AbsCue
         egc_APhCue:egc_APhCue egc_AbsHomCueArr:egc_AbsHomCueArr egc_APhHomCueArr:egc_APhHomCueArr
         egc_AbsHomCueImg:egc_AbsHomCueImg egc_APhHomCueImg:egc_APhHomCueImg
         egc_AbsPyrCueImg:egc_AbsPyrCueImg egc_APhPyrCueImg:egc_APhPyrCueImg
         egc_APhSpcCueImg:egc_APhSpcCueImg egc_AbsHomTrf:egc_AbsHomTrf egc_APhHomTrf:egc_APhHomTrf
         egc_AbsPyrTrf:egc_AbsPyrTrf egc_APhPyrTrf:egc_APhPyrTrf egc_APhSpcTrf:egc_APhSpcTrf
         egc_AbsNetCue:egc_AbsNetCue egc_AbsNetCueArr:egc_AbsNetCueArr
         egc_AbsNetGraph:egc_AbsNetGraph egc_APhBunchCue:egc_APhBunchCue
         egc_APhBunchCueArr:egc_APhBunchCueArr egc_APhBunchGraph:egc_APhBunchGraph
         egc_DispGraphImageRelator:egc_DispGraphImageRelator
         egc_DispCueArrThrRelator:egc_DispCueArrThrRelator
         egc_DispCueArrThrWgtRelator:egc_DispCueArrThrWgtRelator
         egc_NetIntegrator:egc_NetIntegrator egc_TrainDataParam:egc_TrainDataParam
         egc_NetGraphTrainParam:egc_NetGraphTrainParam egc_APhCompactCueArr:egc_APhCompactCueArr
         egc_APhCompactCueArrRelator:egc_APhCompactCueArrRelator
         egc_APhReducedCueArr:egc_APhReducedCueArr'
# The registration order; for every class new objects in both forms, and
# its seed from text to binary and back.
printf 'init\n' > "$dir/make"
for pair in $classes $gabor_classes; do
  class=${pair%%:*} seed=${pair#*:}
  for form in text binary; do
    printf 'new\t%s\t%s\t%s\n' "$class" "$dir/new.$class.$form" "$form" >> "$dir/make"
  done
  printf 'convert\t%s\t%s\tbinary\n' "$seeds/$seed" "$dir/$class.binary" >> "$dir/make"
  printf 'convert\t%s\t%s\ttext\n' "$dir/$class.binary" "$dir/$class.text" >> "$dir/make"
done
run_jobs "$dir/make"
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
cmp "$dir/make.1" "$dir/init.expected"
# The dumps of the new objects in both forms and of the binary seed.
: > "$dir/dumps"
for pair in $classes $gabor_classes; do
  class=${pair%%:*}
  for form in text binary; do
    printf 'dump\t%s\n' "$dir/new.$class.$form" >> "$dir/dumps"
  done
  printf 'dump\t%s\n' "$dir/$class.binary" >> "$dir/dumps"
done
run_jobs "$dir/dumps"
k=0
for pair in $classes $gabor_classes; do
  class=${pair%%:*} seed=${pair#*:}
  cmp "$dir/dumps.$((k + 1))" "$dir/dumps.$((k + 2))"
  head -c 4 "$dir/new.$class.text" | grep -q "^${class%%_*}_"
  cmp "$seeds/$seed" "$dir/$class.text"
  printf '\n' | cat "$seeds/$seed" - | cmp - "$dir/dumps.$((k + 3))"
  if [ "$class" = ebs_Int64Obj ]; then
    test "$(cat "$dir/dumps.$((k + 1))")" = 'ebs_Int64Obj 0 '
  fi
  if [ "$class" = egp_RawNode ]; then raw_node=$((k + 1)); fi
  k=$((k + 3))
done
test "$(cat "$dir/dumps.$raw_node")" = 'egp_RawNode id = 0
group bit field = 2147483648'
bytes=$(od -An -tx1 -v "$dir/ebs_FloatObj.binary" | tr -s ' \n' '  ')
test "$bytes" = ' 00 03 19 00 00 00 00 00 00 3f '
# Refusals: a class the base layer does not create, content of no class.
if "$tool" new ebs_Object "$dir/x" text 2> "$dir/err"; then exit 1; fi
grep -q "creation of class 'ebs_Object' is disabled or not implemented" "$dir/err"
if "$tool" new ets_FloatPolygon "$dir/x" text 2> "$dir/err"; then exit 1; fi
grep -q "creation of class 'ets_FloatPolygon' is disabled or not implemented" "$dir/err"
for class in egc_SpcTrafo egc_FrqTrafo egc_SpcKernel; do
  if "$tool" new $class "$dir/x" text 2> "$dir/err"; then exit 1; fi
  grep -q "$class::write( esm_OutStream&.*function is not available" "$dir/err"
done
printf 'no class here' > "$dir/bad"
if "$tool" dump "$dir/bad" 2> "$dir/err"; then exit 1; fi
grep -q 'Could not detect format of ascii file' "$dir/err"
echo ok
