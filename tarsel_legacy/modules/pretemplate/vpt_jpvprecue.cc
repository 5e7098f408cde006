/*
 * Copies, stores and decodes a coded face crop. The image and graph getters keep no decoded copy:
 * each call decodes the stored bytes anew, the images with the parameters held beside them, so
 * these must be the ones the bytes were encoded with. Text and binary streams share one field list
 * in writeFields and readFields. A new field therefore belongs in both, at the same position, and
 * in the copy assignment.
 */
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecue.h"

#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpv.h"
#include "tarsel_legacy/modules/pretemplate/vpt_precueblock.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

const ebs_ClassId& vpt_JpvPreCue::staticClassId() { return vpt_classIdArr[0x005]; }

ebs_Object& vpt_JpvPreCue::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpt_JpvPreCue>(
      objectA, "ebs_Object& vpt_JpvPreCue::operator=( const ebs_Object& objectA ) : "));
}

evc_PreCue& vpt_JpvPreCue::operator=(const evc_PreCue& preCueA) {
  // The cast picks the ebs_Object overload with its class check; assigning preCueA as it is would
  // select this function again and recurse without end.
  operator=(static_cast<const ebs_Object&>(preCueA));
  return *this;
}

vpt_JpvPreCue& vpt_JpvPreCue::operator=(const vpt_JpvPreCue& preCueA) {
  if (&preCueA == this) return *this;
  idE = preCueA.idE;
  widthE = preCueA.widthE;
  heightE = preCueA.heightE;
  binarySizeE = preCueA.binarySizeE;
  yDataE = preCueA.yDataE;
  uvDataE = preCueA.uvDataE;
  graphDataE = preCueA.graphDataE;
  uvScaleE = preCueA.uvScaleE;
  yParamE = preCueA.yParamE;
  uvParamE = preCueA.uvParamE;
  return *this;
}

void vpt_JpvPreCue::writeFields(esm_OutStream& outA) const {
  evc_writeField(outA, "id =          ", idE);
  evc_writeField(outA, "width =       ", widthE);
  evc_writeField(outA, "height =      ", heightE);
  evc_writeField(outA, "binary size = ", binarySizeE);
  evc_writeField(outA, "y data =      ", yDataE);
  evc_writeField(outA, "uv data =     ", uvDataE);
  evc_writeField(outA, "graph data =  ", graphDataE);
  evc_writeField(outA, "uv scale =    ", uvScaleE);
  evc_writeField(outA, "y param =     ", yParamE);
  evc_writeField(outA, "uv param =    ", uvParamE);
}

void vpt_JpvPreCue::readFields(esm_InStream& inA) {
  evc_readField(inA, "id =", idE);
  evc_readField(inA, "width =", widthE);
  evc_readField(inA, "height =", heightE);
  evc_readField(inA, "binary size =", binarySizeE);
  evc_readField(inA, "y data =", yDataE);
  evc_readField(inA, "uv data =", uvDataE);
  evc_readField(inA, "graph data =", graphDataE);
  evc_readField(inA, "uv scale =", uvScaleE);
  evc_readField(inA, "y param =", yParamE);
  evc_readField(inA, "uv param =", uvParamE);
}

esm_OutStream& vpt_JpvPreCue::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  if (outA.ascii()) {
    writeFields(outA);
  } else {
    vpt_writeBlock(outA, [this](esm_OutStream& blockA) { writeFields(blockA); });
  }
  return outA;
}

esm_InStream& vpt_JpvPreCue::read(esm_InStream& inA) {
  // The fields go into a local object that is assigned only at the end, so a read that throws, as
  // on a failed checksum, leaves this object unchanged.
  vpt_JpvPreCue readL;
  vop_readHeader(inA, readL, 100);
  if (inA.ascii()) {
    readL.readFields(inA);
  } else {
    vpt_readBlock(inA, "esm_InStream& vpt_JpvPreCue::read( esm_InStream& inA )",
                  [&readL](esm_InStream& blockA) { readL.readFields(blockA); });
  }
  operator=(readL);
  return inA;
}

void vpt_JpvPreCue::getGraph(egp_SpatialGraph& graphA) const { graphA = vpt_graphDecode(graphDataE); }

// The creator stores yParamE after its contrast scaling, so the decoder works with the steps of
// the encoder.
void vpt_JpvPreCue::getByteImage(eim_ByteImage& imageA) const { vpt_Jpv(yParamE).decode(yDataE, imageA); }

void vpt_JpvPreCue::getUVByteImage(eim_UVByteImage& imageA) const {
  vpt_Jpv(uvParamE).decode(uvDataE, imageA);
  if (uvScaleE == 1.0f) return;
  // The stored size otherwise sizes the warped image unchecked; one beyond
  // maxPixels (a face crop is far smaller) would take gigabytes of memory.
  // A negative size is the warp's to refuse.
  if (static_cast<int64>(widthE) * heightE > vpt_Jpv::maxPixels) {
    throw ert_Error("void vpt_JpvPreCue::getUVByteImage( eim_UVByteImage& imageA ) const:\ncorrupt pre-template");
  }
  // With a chroma scale of 0.5 and a grey crop of 200 by 240, the coded chroma is about 100 by
  // 120; scaleL is then 2 and the warp brings it to 200 by 240.
  const float scaleL = 1.0f / uvScaleE;
  // The warp writes into imageA, so its source has to be a copy.
  const eim_UVByteImage codedL(imageA);
  const ets_Float2DAlt altL(ets_Float2DVec(0.0f, 0.0f), ets_Float2DMat(scaleL, 0.0f, 0.0f, scaleL));
  eim_filterWarp(imageA, codedL, altL, widthE, heightE, 3.0f, true);
}
