/*
 * Copies, compares and stores the record that accompanies an image. Streams come in two forms,
 * labelled text and unlabelled binary, each with its own field order, so write() and readFields()
 * must list the fields alike within a form. read() checks the version first and then fills a
 * scratch copy through readFields(), which replaces the record once the last field has been read.
 * A new field therefore has to be added to the assignment, the comparison and both forms of
 * writing and reading.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_isequal.h"

namespace {

// Counted in hundredths: 200 appears in text as "2.00". readFields() is not given the stored
// version, so one field layout serves for each version that read() accepts.
constexpr int32 imageInfoVersion = 200;

}  // namespace

// The index is the low byte of the class id 0x400d.
const ebs_ClassId& eim_ImageInfo::staticClassId() { return eim_classIdArr[0x0D]; }

eim_ImageInfo::eim_ImageInfo() { principalMatrixE.setIdentity(); }

// The fields are copied by the assignment, so their list is kept in one place. ert_RefCounted() is
// constructed afresh: the copy is a new object and must not inherit the source's references.
eim_ImageInfo::eim_ImageInfo(const eim_ImageInfo& infoA) : ert_RefCounted(), ebs_Object(infoA) {
  *this = infoA;
}

ebs_Object& eim_ImageInfo::operator=(const ebs_Object& objectA) {
  // ebs_assignable throws for a foreign class before a field is touched. Its result has to be an
  // eim_ImageInfo, so that the typed assignment is chosen and this one does not call itself.
  return *this = ebs_assignable<eim_ImageInfo>(
             objectA, "ebs_Object& eim_ImageInfo::operator=( const ebs_Object& objectA ): ");
}

eim_ImageInfo& eim_ImageInfo::operator=(const eim_ImageInfo& infoA) {
  if (&infoA == this) return *this;
  idE = infoA.idE;
  sequenceNumberE = infoA.sequenceNumberE;
  sequenceCounterE = infoA.sequenceCounterE;
  imageNumberE = infoA.imageNumberE;
  boundingBoxE = infoA.boundingBoxE;
  boundingPolygonE = infoA.boundingPolygonE;
  cameraE = infoA.cameraE;
  imageTagE = infoA.imageTagE;
  principalMatrixE = infoA.principalMatrixE;
  acquisitionTimeE = infoA.acquisitionTimeE;
  confidenceE = infoA.confidenceE;
  backgroundSuppressionE = infoA.backgroundSuppressionE;
  histogramEqualizationE = infoA.histogramEqualizationE;
  return *this;
}

bool eim_ImageInfo::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const auto* otherL = dynamic_cast<const eim_ImageInfo*>(&objectA);
  if (otherL == nullptr) return false;
  // The time must match exactly, while the confidence has a tolerance. Equality is thus not
  // transitive: two records can each equal a third and still differ from one another.
  return acquisitionTimeE.secondsE == otherL->acquisitionTimeE.secondsE &&
         idE == otherL->idE && sequenceNumberE == otherL->sequenceNumberE &&
         sequenceCounterE == otherL->sequenceCounterE && imageNumberE == otherL->imageNumberE &&
         boundingBoxE == otherL->boundingBoxE && boundingPolygonE == otherL->boundingPolygonE &&
         cameraE == otherL->cameraE && imageTagE == otherL->imageTagE &&
         principalMatrixE == otherL->principalMatrixE &&
         ets_isEqual(confidenceE, otherL->confidenceE) &&
         backgroundSuppressionE == otherL->backgroundSuppressionE &&
         histogramEqualizationE == otherL->histogramEqualizationE;
}

void eim_ImageInfo::free() {
  imageTagE.clear();
  boundingPolygonE.free();
}

esm_OutStream& eim_ImageInfo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // Binary data carries no labels, so a field written out of order would be read into the wrong
  // member without a label check to notice it.
  if (!outA.ascii()) {
    ebs_Version(imageInfoVersion).write(outA);
    imageTagE.write(outA);
    acquisitionTimeE.write(outA);
    outA.write(idE);
    outA.write(sequenceNumberE);
    outA.write(sequenceCounterE);
    outA.write(imageNumberE);
    boundingBoxE.writeCorners(outA);
    boundingPolygonE.write(outA);
    cameraE.write(outA);
    principalMatrixE.write(outA);
    outA.write(confidenceE);
    outA.write(backgroundSuppressionE);
    outA.write(histogramEqualizationE);
    return outA;
  }
  outA.write("version = ");
  ebs_Version(imageInfoVersion).write(outA);
  outA.write("\nacquisition time = ");
  acquisitionTimeE.write(outA);
  // This label has no leading newline, unlike those after it, because the text of the time already
  // ends its own line.
  outA.write("image tag =        ");
  // The tag is written bare and runs to the end of its line; the newline that opens the "id" label
  // closes it.
  imageTagE.print(outA);
  auto numberL = [&](const char* labelA, int32 valueA) {
    outA.write(labelA);
    outA.write(valueA);
  };
  numberL("\nid =               ", idE);
  numberL("\nsequence number =  ", sequenceNumberE);
  numberL("\nsequence counter = ", sequenceCounterE);
  numberL("\nimage number =     ", imageNumberE);
  outA.write("\nbounding box:\n");
  boundingBoxE.writeCorners(outA);
  outA.write("\nbounding polygon =\n");
  boundingPolygonE.write(outA);
  outA.write("\ncamera param:\n");
  cameraE.write(outA);
  outA.write("\nprincipal matrix:\n");
  principalMatrixE.write(outA);
  outA.write("\nconfidence =  ");
  outA.write(confidenceE);
  outA.write("\nbackground suppression =  ");
  outA.write(backgroundSuppressionE);
  outA.write("\nhistogram equalization =  ");
  outA.write(histogramEqualizationE);
  outA.write("\n");
  return outA;
}

esm_InStream& eim_ImageInfo::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  if (inA.ascii()) inA.check("version =");
  ebs_Version storedL;
  storedL.read(inA);
  // The version is checked before the fields, whose layout in a newer stream is unknown here.
  ebs_Version(imageInfoVersion).checkNewer(storedL, classId());
  // Into a copy, so that a failure keeps this record.
  eim_ImageInfo readL(*this);
  readL.readFields(inA);
  *this = readL;
  return inA;
}

// Expects the class id and version to be consumed already. Values go straight into this object, so
// a failure halfway leaves it partly filled; read() calls this on a copy for that reason.
void eim_ImageInfo::readFields(esm_InStream& inA) {
  if (!inA.ascii()) {
    imageTagE.read(inA);
    acquisitionTimeE.read(inA);
    inA.read(idE);
    inA.read(sequenceNumberE);
    inA.read(sequenceCounterE);
    inA.read(imageNumberE);
    boundingBoxE.readCorners(inA);
    boundingPolygonE.read(inA);
    cameraE.read(inA);
    principalMatrixE.read(inA);
    inA.read(confidenceE);
    inA.read(backgroundSuppressionE);
    inA.read(histogramEqualizationE);
    return;
  }
  inA.check("acquisition time =");
  inA.skip(" \t", "");
  acquisitionTimeE.read(inA);
  inA.check("image tag =");
  // Drops the blanks that align the column in write(), which would otherwise become part of the
  // tag, as readLine takes the rest of the line. Newlines are not in the skipped set, so an empty
  // tag does not draw in the next line.
  inA.skip(" \t", "");
  imageTagE.readLine(inA);
  auto numberL = [&](const char* labelA, int32& valueA) {
    inA.check(labelA);
    inA.read(valueA);
  };
  numberL("id =", idE);
  numberL("sequence number =", sequenceNumberE);
  numberL("sequence counter =", sequenceCounterE);
  numberL("image number =", imageNumberE);
  inA.check("bounding box:");
  boundingBoxE.readCorners(inA);
  inA.check("bounding polygon =");
  boundingPolygonE.read(inA);
  inA.check("camera param:");
  cameraE.read(inA);
  inA.check("principal matrix:");
  principalMatrixE.read(inA);
  inA.check("confidence =");
  inA.read(confidenceE);
  inA.check("background suppression =");
  inA.read(backgroundSuppressionE);
  inA.check("histogram equalization =");
  inA.read(histogramEqualizationE);
}
