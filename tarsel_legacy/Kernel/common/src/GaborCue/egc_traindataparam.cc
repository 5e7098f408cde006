/*
 * Copies, compares and stores the settings for preparing training data. Writing and reading go
 * through the same sequence of labelled fields, so a field added to one has to be added to the
 * other at the same place, and to the assignment and the comparison as well. Enumerations travel
 * by name in text and as int32 in binary, where the reader checks that the number has a name.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_traindataparam.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 trainDataParamVersion = 100;

// Text goes through the name, so it does not depend on the enumeration's numbering; the binary
// form does, and renumbering would change the meaning of stored data.
void trainDataWriteAlt(esm_OutStream& outA, const char* labelA, ets_AltType typeA) {
  if (outA.ascii()) {
    outA.write(labelA);
    ets_writeAltType(outA, typeA);
    outA.write("\n");
  } else {
    outA.write(static_cast<int32>(typeA));
  }
}

// |labelA| without its " = " in text.
ets_AltType trainDataReadAlt(esm_InStream& inA, const char* labelA) {
  ets_AltType typeL = ets_IDENTITY;
  if (inA.ascii()) {
    inA.check(labelA);
    ets_readAltType(inA, typeL);
    return typeL;
  }
  int32 valueL = 0;
  inA.read(valueL);
  typeL = static_cast<ets_AltType>(valueL);
  ets_string(typeL);  // refuses values without a name
  return typeL;
}

}  // namespace

const ebs_ClassId& egc_TrainDataParam::staticClassId() { return egc_classIdArr[0x1E]; }

// ebs_assignable raises for an object of another class, with the given text as the start of its
// message; otherwise the typed assignment does the copying.
ebs_Object& egc_TrainDataParam::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_TrainDataParam>(
      objectA, "ebs_Object& egc_TrainDataParam::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

egc_TrainDataParam& egc_TrainDataParam::operator=(const egc_TrainDataParam& paramA) {
  if (&paramA == this) return *this;
  imageWidthE = paramA.imageWidthE;
  imageHeightE = paramA.imageHeightE;
  gtAltTypeE = paramA.gtAltTypeE;
  pgAltTypeE = paramA.pgAltTypeE;
  pgRbfTypeE = paramA.pgRbfTypeE;
  scaleFactorE = paramA.scaleFactorE;
  gaborParamE = paramA.gaborParamE;
  return *this;
}

bool egc_TrainDataParam::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const auto* otherL = dynamic_cast<const egc_TrainDataParam*>(&objectA);
  // Floats are compared exactly, so a scale factor of NaN makes an object unequal even to its own
  // copy. The cast on the bank selects its comparison with an ebs_Object.
  return otherL != nullptr && imageWidthE == otherL->imageWidthE &&
         imageHeightE == otherL->imageHeightE && gtAltTypeE == otherL->gtAltTypeE &&
         pgAltTypeE == otherL->pgAltTypeE && pgRbfTypeE == otherL->pgRbfTypeE &&
         scaleFactorE == otherL->scaleFactorE &&
         gaborParamE == static_cast<const ebs_Object&>(otherL->gaborParamE);
}

esm_OutStream& egc_TrainDataParam::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, trainDataParamVersion);
  evc_writeField(outA, "image width = ", imageWidthE);
  evc_writeField(outA, "image height = ", imageHeightE);
  trainDataWriteAlt(outA, "gt alt type = ", gtAltTypeE);
  trainDataWriteAlt(outA, "pg alt type = ", pgAltTypeE);
  if (outA.ascii()) {
    outA.write("pg rbf type = ");
    outA << pgRbfTypeE;
    outA.write("\n");
  } else {
    outA.write(static_cast<int32>(pgRbfTypeE));
  }
  evc_writeField(outA, "scale factor = ", scaleFactorE);
  evc_writeField(outA, "gabor param = ", gaborParamE);
  return outA;
}

esm_InStream& egc_TrainDataParam::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, trainDataParamVersion);
  // The fields go into a local object first; if one of them raises, this object keeps its old
  // field values.
  egc_TrainDataParam readL;
  evc_readField(inA, "image width = ", readL.imageWidthE);
  evc_readField(inA, "image height = ", readL.imageHeightE);
  // The label ends at its "=", without the blank that the writer puts after it.
  readL.gtAltTypeE = trainDataReadAlt(inA, "gt alt type =");
  readL.pgAltTypeE = trainDataReadAlt(inA, "pg alt type =");
  if (inA.ascii()) {
    inA.check("pg rbf type =");
    inA >> readL.pgRbfTypeE;
  } else {
    int32 valueL = 0;
    inA.read(valueL);
    readL.pgRbfTypeE = static_cast<ege_RBFType>(valueL);
    ets_string(readL.pgRbfTypeE);  // refuses values without a name
  }
  evc_readField(inA, "scale factor = ", readL.scaleFactorE);
  evc_readField(inA, "gabor param = ", readL.gaborParamE);
  // Reached once all seven fields have been read, so the values are taken over together.
  operator=(readL);
  return inA;
}
