/*
 * Runs an attached binary classifier on the face held by the data carrier and stores the two
 * complementary scores back in it. The classifier, class type and colour flag are the whole
 * configuration; they are copied, written and read together with the module part. inProcess takes
 * the image and spatial graph from the carrier, so both must be there before it runs.
 */
#include "tarsel_legacy/modules/gender/vgc_vclclassifier.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifier.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

const ebs_ClassId& vgc_VclClassifier::staticClassId() { return vgc_classIdArr[0x05]; }

ebs_Object& vgc_VclClassifier::operator=(const ebs_Object& objectA) {
  const vgc_VclClassifier& sourceL = ebs_assignable<vgc_VclClassifier>(
      objectA, "ebs_Object& vgc_VclClassifier::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  binClassifierE = sourceL.binClassifierE;
  classTypeE = sourceL.classTypeE;
  passColorImageE = sourceL.passColorImageE;
  return *this;
}

esm_OutStream& vgc_VclClassifier::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), 100, true);
  evc_writeField(outA, "bin classifier =   ", binClassifierE);
  evc_writeField(outA, "class type =       ", classTypeE);
  evc_writeField(outA, "pass color image = ", passColorImageE);
  return outA;
}

// Fields are read into a local object first, so a throw half way leaves this one unchanged. The
// order must match write.
esm_InStream& vgc_VclClassifier::read(esm_InStream& inA) {
  vgc_VclClassifier readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), 100, true);
  evc_readField(inA, "bin classifier =", readL.binClassifierE);
  evc_readField(inA, "class type =", readL.classTypeE);
  evc_readField(inA, "pass color image =", readL.passColorImageE);
  // The cast picks the overload taking an ebs_Object, which copies the module part and the three
  // fields.
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}

void vgc_VclClassifier::inProcess() const {
  const char* signatureL = "void vgc_VclClassifier::inProcess() const";
  if (binClassifierE.empty()) throw ert_Error("%s:\ndetector is missing", signatureL);
  // The static_cast further down is unchecked and relies on this test.
  if (!binClassifierE.ptrE->isA(vcl_BinClassifier::staticClassId())) {
    throw ert_Error("%s:\nincorrect classifier attached (%s); must be vcl_BinClassifier",
                    signatureL, binClassifierE.ptrE->classId().nameE);
  }
  if (!dcrE.isId(epi_MAIN_SPATIAL_GRAPH)) {
    throw ert_Error("%s:\nepi_MAIN_SPATIAL_GRAPH missing in dcr", signatureL);
  }
  const egp_SpatialGraph& graphL = dcrE.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  dcrE.image(epi_MAIN_BYTE_IMAGE);
  ebs_ObjectPtr imageL = dcrE.items().ptr(epi_MAIN_BYTE_IMAGE);
  // Without a UV image the flag has no effect and the classifier gets the byte image alone.
  if (passColorImageE && dcrE.isId(epi_MAIN_UV_IMAGE)) {
    auto* colorL = new eim_SegmLCByteImage;
    // Keeps hold of the byte image, as imageL is about to point to the colour image built from it.
    const ebs_ObjectPtr yL = imageL;
    imageL.adoptNew(colorL);
    colorL->imagePtr(yL, dcrE.items().ptr(epi_MAIN_UV_IMAGE));
  }
  float xL = static_cast<const vcl_BinClassifier&>(*binClassifierE.ptrE)
                 .process(static_cast<eim_Image&>(*imageL), graphL);
  // A score of 0.8 with class type 2 becomes 0.2, giving entries 0.2 and 0.8; other types keep 0.8
  // and 0.2.
  if (classTypeE == 2) xL = 1.0f - xL;
  ebs_ObjectSet infoL;
  infoL.set(1, ebs_FloatObj(xL));
  infoL.set(2, ebs_FloatObj(1.0f - xL));
  dcrE.set(epi_CLASS_INFO, infoL);
}
