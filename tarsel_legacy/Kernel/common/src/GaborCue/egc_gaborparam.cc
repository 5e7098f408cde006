/*
 * Builds, searches, compares and stores a bank of wave vectors with one sigma and one precision
 * each. init fills the arrays from six numbers and marks the bank parametric; a caller may instead
 * fill the three arrays itself, and must then call updateKAbsArr and set sortedE. The two level
 * searches work on the cached lengths in kAbsArrE and throw while sortedE is false. Writing and
 * comparing follow parametricE: the six numbers for a generated bank, the arrays otherwise.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_isequal.h"

namespace {

constexpr int32 gaborParamVersion = 100;

// m^e by repeated squaring in extended precision.
long double gaborParamPower(long double baseA, int32 exponentA) {
  long double resultL = 1.0L;
  // Each set bit of the exponent multiplies in the matching square: exponent 5 (binary 101) takes
  // base^1 and base^4. Exponent 0 skips the loop and gives 1, so level 0 keeps the maximum length.
  while (exponentA > 0) {
    if ((exponentA & 1) != 0) resultL *= baseA;
    baseA *= baseA;
    exponentA >>= 1;
  }
  return resultL;
}

}  // namespace

const ebs_ClassId& egc_GaborParam::staticClassId() { return egc_classIdArr[0x01]; }

// The class check runs before any field is touched, so a refused object leaves the bank as it was.
ebs_Object& egc_GaborParam::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_GaborParam>(
      objectA, "ebs_Object& egc_GaborParam::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// Copies the derived state too, kAbsArrE and sortedE, so nothing is recomputed. A new field must
// be added here, since the copy constructor and read both go through this assignment.
egc_GaborParam& egc_GaborParam::operator=(const egc_GaborParam& paramA) {
  if (&paramA == this) return *this;
  kArrE = paramA.kArrE;
  sigmaArrE = paramA.sigmaArrE;
  precisionArrE = paramA.precisionArrE;
  kAbsArrE = paramA.kAbsArrE;
  parametricE = paramA.parametricE;
  sortedE = paramA.sortedE;
  levelsE = paramA.levelsE;
  directionsE = paramA.directionsE;
  maximumE = paramA.maximumE;
  factorE = paramA.factorE;
  sigmaE = paramA.sigmaE;
  precisionE = paramA.precisionE;
  return *this;
}

void egc_GaborParam::free() {
  kArrE.free();
  sigmaArrE.free();
  precisionArrE.free();
  kAbsArrE.free();
}

void egc_GaborParam::init(int32 levelsA, int32 directionsA, double maximumA, double factorA,
                          double sigmaA, double precisionA) {
  // A zero or negative count gives an empty bank: the four arrays get size 0 and the loops do not
  // run, though the counts are still stored as passed.
  const int32 sizeL = levelsA > 0 && directionsA > 0 ? levelsA * directionsA : 0;
  kArrE.size(sizeL);
  kAbsArrE.size(sizeL);
  sigmaArrE.size(sizeL);
  precisionArrE.size(sizeL);
  parametricE = false;
  sortedE = false;
  constexpr double piL = 3.141592653589793;
  for (int32 i = 0; sizeL > 0 && i < levelsA; ++i) {
    const double lengthL = static_cast<double>(maximumA * gaborParamPower(factorA, i));
    for (int32 j = 0; j < directionsA; ++j) {
      // The angles cover the half circle from 0 up to but not including pi; with 8 directions,
      // direction 4 lies at pi / 2.
      const double angleL = j * piL / directionsA;
      const int32 tL = i * directionsA + j;
      kArrE.dataE[tL] = ets_Float2DVec(static_cast<float>(lengthL * std::cos(angleL)),
                                       static_cast<float>(lengthL * std::sin(angleL)));
      // Taken from the vector already rounded to float, so the cache holds what updateKAbsArr
      // would compute.
      kAbsArrE.dataE[tL] = kArrE.dataE[tL].norm();
      sigmaArrE.dataE[tL] = static_cast<float>(sigmaA);
      precisionArrE.dataE[tL] = static_cast<float>(precisionA);
    }
  }
  levelsE = levelsA;
  directionsE = directionsA;
  maximumE = static_cast<float>(maximumA);
  factorE = static_cast<float>(factorA);
  sigmaE = static_cast<float>(sigmaA);
  precisionE = static_cast<float>(precisionA);
  parametricE = true;
  // Decided from the factor without a scan: a factor of 1 gives equal lengths, which still count
  // as sorted, while 1.5 makes each level longer than the one before.
  sortedE = factorA <= 1.0;
}

// Compares neighbours by ratio with a small tolerance, so float rounding between the directions of
// one level does not read as a rise. A length of 0.5 followed by 1.0 gives 0.5 and fails. A bank
// of zero or one entry is sorted.
bool egc_GaborParam::isSorted() const {
  for (int32 i = 1; i < kAbsArrE.sizeE; ++i) {
    // Testing for a positive length first keeps a zero out of the division.
    if (kAbsArrE.dataE[i] > 0.0f && kAbsArrE.dataE[i - 1] / kAbsArrE.dataE[i] < 0.999f) {
      return false;
    }
  }
  return true;
}

// Leaves sortedE alone; a caller that has changed kArrE sets it separately, for instance from
// isSorted, which needs these lengths up to date.
void egc_GaborParam::updateKAbsArr() {
  kAbsArrE.size(kArrE.sizeE);
  for (int32 i = 0; i < kArrE.sizeE; ++i) kAbsArrE.dataE[i] = kArrE.dataE[i].norm();
}

int32 egc_GaborParam::highLevelBeginIndex(int32 skipHighLevelsA) const {
  if (!sortedE) {
    throw ert_Error("int32 egc_GaborParam::highLevelBeginIndex( int32 skipHighLevelsA ) const: "
                    "parameters are not sorted");
  }
  if (skipHighLevelsA == 0) return 0;
  int32 boundariesL = 0;
  for (int32 i = 1; i < kAbsArrE.sizeE; ++i) {
    // A level starts where the length drops by more than 0.001, and only such a drop is counted.
    // Lengths 1, 0.5 and 0.25 with four directions each start levels at 4 and 8, so skipping two
    // returns 8.
    if (kAbsArrE.dataE[i] + 0.001f < kAbsArrE.dataE[i - 1] && ++boundariesL == skipHighLevelsA) {
      return i;
    }
  }
  return kAbsArrE.sizeE;
}

// Scans from the back, so the argument counts low levels here despite its name. The index found is
// the first entry of the last skipped level and thus the exclusive end of the rest: 8 of 12
// entries for one skipped level of four.
int32 egc_GaborParam::lowLevelEndIndex(int32 skipHighLevelsA) const {
  if (!sortedE) {
    throw ert_Error("int32 egc_GaborParam::lowLevelEndIndex( int32 skipHighLevelsA ) const: "
                    "parameter are not sorted");
  }
  if (skipHighLevelsA == 0) return kAbsArrE.sizeE;
  if (kAbsArrE.sizeE == 0) return -1;
  int32 boundariesL = 0;
  for (int32 i = kAbsArrE.sizeE - 1; i >= 1; --i) {
    if (kAbsArrE.dataE[i] + 0.001f < kAbsArrE.dataE[i - 1] && ++boundariesL == skipHighLevelsA) {
      return i;
    }
  }
  return 0;
}

bool egc_GaborParam::equals(const ebs_Object& objectA, bool precisionA) const {
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  const auto* otherL = dynamic_cast<const egc_GaborParam*>(&objectA);
  if (otherL == nullptr || otherL->parametricE != parametricE) return false;
  if (parametricE) {
    // Generated banks are compared by their numbers alone; the arrays are not looked at.
    return otherL->levelsE == levelsE && otherL->directionsE == directionsE &&
           ets_isEqual(otherL->maximumE, maximumE) && ets_isEqual(otherL->factorE, factorE) &&
           ets_isEqual(otherL->sigmaE, sigmaE) &&
           (!precisionA || ets_isEqual(otherL->precisionE, precisionE));
  }
  // Explicit arrays must match exactly, without the tolerance used above. The precision sizes have
  // to agree even when precisionA is false; only their values are then ignored.
  if (otherL->sortedE != sortedE || otherL->kArrE.sizeE != kArrE.sizeE ||
      otherL->sigmaArrE.sizeE != sigmaArrE.sizeE ||
      otherL->precisionArrE.sizeE != precisionArrE.sizeE) {
    return false;
  }
  for (int32 i = 0; i < kArrE.sizeE; ++i) {
    if (!(otherL->kArrE.dataE[i] == kArrE.dataE[i])) return false;
  }
  for (int32 i = 0; i < sigmaArrE.sizeE; ++i) {
    if (otherL->sigmaArrE.dataE[i] != sigmaArrE.dataE[i]) return false;
  }
  for (int32 i = 0; precisionA && i < precisionArrE.sizeE; ++i) {
    if (otherL->precisionArrE.dataE[i] != precisionArrE.dataE[i]) return false;
  }
  return true;
}

bool egc_GaborParam::operator==(const ebs_Object& objectA) const { return equals(objectA, true); }

bool egc_GaborParam::equalsExceptPrecision(const ebs_Object& objectA) const {
  return equals(objectA, false);
}

esm_OutStream& egc_GaborParam::write(esm_OutStream& outA) const {
  evc_writeNamedHeader(outA, *this, staticClassId(), gaborParamVersion);
  // Text carries neither flag: read tells the form by its first label and works out the order
  // itself.
  if (!outA.ascii()) {
    outA.write(parametricE);
    outA.write(sortedE);
  }
  if (parametricE) {
    evc_writeField(outA, "levels =     ", levelsE);
    evc_writeField(outA, "directions = ", directionsE);
    evc_writeField(outA, "maximum =    ", maximumE);
    evc_writeField(outA, "factor =     ", factorE);
    evc_writeField(outA, "sigma =      ", sigmaE);
    evc_writeField(outA, "precision =  ", precisionE);
  } else {
    evc_writeField(outA, "k arr =         ", kArrE);
    evc_writeField(outA, "sigma arr =     ", sigmaArrE);
    evc_writeField(outA, "precision arr = ", precisionArrE);
  }
  return outA;
}

esm_InStream& egc_GaborParam::read(esm_InStream& inA) {
  evc_readNamedHeader(inA, *this, staticClassId(), gaborParamVersion);
  // Everything is read into a local bank, so an error in the fields below leaves the contents of
  // this one in place.
  egc_GaborParam readL;
  bool parametricL = false;
  bool sortedL = false;
  if (inA.ascii()) {
    parametricL = !inA.lookAhead("k arr");
  } else {
    inA.read(parametricL);
    inA.read(sortedL);
  }
  if (parametricL) {
    int32 levelsL = 0;
    int32 directionsL = 0;
    float maximumL = 0.0f;
    float factorL = 0.0f;
    float sigmaL = 0.0f;
    float precisionL = 0.0f;
    evc_readField(inA, "levels =", levelsL);
    evc_readField(inA, "directions =", directionsL);
    evc_readField(inA, "maximum =", maximumL);
    evc_readField(inA, "factor =", factorL);
    evc_readField(inA, "sigma =", sigmaL);
    evc_readField(inA, "precision =", precisionL);
    // The bank's size comes from the stream: bounded before it sizes the
    // arrays, where it could size them as stored: a negative count would
    // size them wrongly and a huge one exhaust memory.
    if (levelsL < 0 || directionsL < 0 ||
        static_cast<int64>(levelsL) * directionsL > (int64{1} << 20)) {
      throw ert_Error("esm_InStream& egc_GaborParam::read( esm_InStream& ): %i levels x %i "
                      "directions out of range",
                      levelsL, directionsL);
    }
    // init rebuilds the arrays and sets sortedE from the factor, so the flag read from a binary
    // stream is not used here.
    readL.init(levelsL, directionsL, maximumL, factorL, sigmaL, precisionL);
  } else {
    evc_readField(inA, "k arr =", readL.kArrE);
    evc_readField(inA, "sigma arr =", readL.sigmaArrE);
    evc_readField(inA, "precision arr =", readL.precisionArrE);
    // Arrays of different sizes are refused: each kernel reads its entry of
    // all three by one index, past the end of a shorter one.
    if (readL.sigmaArrE.sizeE != readL.kArrE.sizeE ||
        readL.precisionArrE.sizeE != readL.kArrE.sizeE) {
      throw ert_Error("esm_InStream& egc_GaborParam::read( esm_InStream& ): array sizes %i, %i "
                      "and %i differ",
                      readL.kArrE.sizeE, readL.sigmaArrE.sizeE, readL.precisionArrE.sizeE);
    }
    // The lengths are not stored, and isSorted on the next line reads them, so they must be
    // computed first.
    readL.updateKAbsArr();
    readL.sortedE = inA.ascii() ? readL.isSorted() : sortedL;
  }
  operator=(readL);
  return inA;
}
