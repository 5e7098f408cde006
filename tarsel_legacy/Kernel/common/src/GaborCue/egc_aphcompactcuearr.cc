/*
 * Stores jets as pairs of 16-bit integers, a scaled magnitude followed by a phase, in one flat
 * array, with the bank reduced to a few numbers. Homogeneous arrays enter through quantize and
 * reduced arrays through expand, while the setting cue replaces one jet; quantize and that cue
 * share workCueE and storeWorkCue. The storage rule is blockSizeE = levelsE · directionsE and 2 ·
 * blockSizeE · cuesE values. Conversions and readers fill a local array and assign it last, so a
 * throw on the way leaves the target unchanged.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearr.h"

#include <bit>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphreducedcuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 compactArrVersion = 100;
// Words 0 to 11 of the exported buffer; the packed values start at word 12.
constexpr int32 compactArrHeaderWords = 12;
constexpr const char* compactImportSignature =
    "int32 egc_APhCompactCueArr::importArr( const uint32* arrA, int32 arrSizeA )";
constexpr const char* compactSetCueSignature =
    "void egc_APhCompactCueArr::cue( int32 indexA, const evc_Cue& cueA ) const";

// The magnitude of a unit-norm jet on the 1/16384 scale.
int16 compactMagnitude(float magnitudeA) {
  // A magnitude of 1.0 becomes 16384 and 0.5 becomes 8192.
  const float scaledL = magnitudeA * 16384.0f;
  // Written as a negation so that NaN, for which every comparison is false, also gives 0.
  if (!(scaledL > 0.0f)) return 0;
  // Clamped before rounding, since a value from 2.0 upwards would not fit into int16.
  if (scaledL >= 32767.0f) return 32767;
  return static_cast<int16>(std::lrint(scaledL));
}

// Whether the header numbers describe |dataSizeA| 16-bit values.
bool compactSizesAgree(int64 blockA, int64 cuesA, int64 levelsA, int64 directionsA,
                       int64 dataSizeA) {
  // The signs are tested first, since -5 · -8 would also give a block of 40. In 64 bits the
  // products of 32-bit numbers cannot overflow. For example, 5 levels of 8 directions and 3 cues
  // need 2 · 40 · 3 = 240 values.
  return blockA >= 0 && cuesA >= 0 && levelsA >= 0 && directionsA >= 0 &&
         levelsA * directionsA == blockA && 2 * blockA * cuesA == dataSizeA;
}

}  // namespace

const ebs_ClassId& egc_APhCompactCueArr::staticClassId() { return egc_classIdArr[0x20]; }

ebs_Object& egc_APhCompactCueArr::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<egc_APhCompactCueArr, egc_APhHomCueArr, egc_APhReducedCueArr>(
      objectA, "ebs_Object& egc_APhCompactCueArr::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        // Chosen at compile time for each source type, so each branch only has to compile for its
        // own class.
        if constexpr (std::is_same_v<Source, egc_APhCompactCueArr>) {
          operator=(sourceA);
        } else if constexpr (std::is_same_v<Source, egc_APhHomCueArr>) {
          quantize(sourceA);
        } else {
          expand(sourceA);
        }
      });
  return *this;
}

evc_Cue& egc_APhCompactCueArr::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_CueCollection& egc_APhCompactCueArr::operator=(const evc_CueCollection& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_APhCompactCueArr& egc_APhCompactCueArr::operator=(const egc_APhCompactCueArr& arrA) {
  // workCueE is not copied below: it is scratch space, filled anew before each use.
  if (&arrA == this) return *this;
  dataE = arrA.dataE;
  blockSizeE = arrA.blockSizeE;
  cuesE = arrA.cuesE;
  levelsE = arrA.levelsE;
  directionsE = arrA.directionsE;
  maximumE = arrA.maximumE;
  factorE = arrA.factorE;
  sigmaE = arrA.sigmaE;
  precisionE = arrA.precisionE;
  return *this;
}

// Takes over the bank's describing numbers, or derives them from the wave vectors when levels
// times directions does not give the number of coefficients.
void egc_APhCompactCueArr::takeBank(const egc_GaborParam& gaborParamA) {
  const int32 countL = gaborParamA.size();
  levelsE = gaborParamA.levelsE;
  directionsE = gaborParamA.directionsE;
  maximumE = gaborParamA.maximumE;
  factorE = gaborParamA.factorE;
  sigmaE = gaborParamA.sigmaE;
  precisionE = gaborParamA.precisionE;
  if (static_cast<int64>(levelsE) * directionsE != countL) {
    // Not built regularly: the numbers from the wave vectors.
    const ets_Float2DVec* kL = gaborParamA.kArrE.dataE;
    // Counts the vectors of the first level: the scan starts behind vector 0 and stops at the next
    // one with yE = 0, which is taken as the start of the second level. With 16 vectors and yE = 0
    // at 0 and 8, this gives 8 directions and 2 levels.
    int32 directionsL = countL > 0 ? 1 : 0;
    while (directionsL < countL && kL[directionsL].yE != 0.0f) ++directionsL;
    directionsE = directionsL;
    levelsE = directionsL > 0 ? countL / directionsL : 0;
    maximumE = countL > 0 ? kL[0].xE : 0.0f;
    // The ratio between the first vectors of the second and the first level; 0 if there is no
    // second level or the division would be by zero.
    factorE = directionsL < countL && maximumE != 0.0f ? kL[directionsL].xE / maximumE : 0.0f;
    sigmaE = gaborParamA.sigmaArrE.sizeE > 0 ? gaborParamA.sigmaArrE.dataE[0] : 0.0f;
    precisionE = gaborParamA.precisionArrE.sizeE > 0 ? gaborParamA.precisionArrE.dataE[0] : 0.0f;
  }
  // Uses the derived numbers, so the block can be smaller than the bank if the division above left
  // a remainder.
  blockSizeE = levelsE * directionsE;
}

void egc_APhCompactCueArr::create(int32 cuesA, const egc_GaborParam& gaborParamA) {
  if (cuesA < 0) {
    throw ert_RangeError("void egc_APhCompactCueArr::create( int32 cuesA, const egc_GaborParam& "
                         "gaborParamA ): cuesA = %i < 0",
                         cuesA);
  }
  takeBank(gaborParamA);
  // Computed in 64 bits because dataE counts in int32: 30 million cues of 40 coefficients would
  // need 2.4 billion values, above INT32_MAX, and throw.
  const int64 valuesL = 2 * static_cast<int64>(cuesA) * blockSizeE;
  if (valuesL > INT32_MAX) {
    throw ert_RangeError("void egc_APhCompactCueArr::create( int32 cuesA, const egc_GaborParam& "
                         "gaborParamA ): %i cues of %i coefficients are too many",
                         cuesA, blockSizeE);
  }
  cuesE = cuesA;
  dataE.size(static_cast<int32>(valuesL));
  // Jets not yet set read as zero magnitude and zero phase.
  dataE.fill(0);
}

// Normalizes workCueE in place and writes it as jet indexA. Callers must have checked the index
// and filled workCueE with at least blockSizeE coefficients.
void egc_APhCompactCueArr::storeWorkCue(int32 indexA) {
  workCueE.normalize();
  // With blocks of 40, jet 2 starts at value 160.
  int16* dstL = dataE.dataE + 2 * static_cast<int64>(indexA) * blockSizeE;
  for (int32 j = 0; j < blockSizeE; ++j) {
    dstL[2 * j] = compactMagnitude(workCueE.dataE[j].absE);
    // The phase is taken over without scaling; only magnitudes depend on the norm.
    dstL[2 * j + 1] = workCueE.dataE[j].phaseE;
  }
}

void egc_APhCompactCueArr::quantize(const egc_APhHomCueArr& arrA) {
  egc_APhCompactCueArr readL;
  readL.create(arrA.size(), arrA.gaborParam());
  // storeWorkCue reads blockSizeE coefficients from each jet, so a shorter source jet would be
  // read past its end.
  if (readL.blockSizeE > arrA.stride()) {
    throw ert_Error("void egc_APhCompactCueArr::quantize( const egc_APhHomCueArr& arrA ): "
                    "jets of %i coefficients for a bank of %i",
                    arrA.stride(), readL.blockSizeE);
  }
  readL.workCueE.gaborParamE = arrA.gaborParam();
  readL.workCueE.size(arrA.stride());
  for (int32 q = 0; q < arrA.size(); ++q) {
    const ebs_AbsPhase* srcL = arrA.cueDataE.dataE + static_cast<int64>(q) * arrA.stride();
    // Copied because storeWorkCue normalizes in place and the source array must stay as it is.
    for (int32 j = 0; j < arrA.stride(); ++j) readL.workCueE.dataE[j] = srcL[j];
    readL.storeWorkCue(q);
  }
  operator=(readL);
}

void egc_APhCompactCueArr::cue(int32 indexA, const evc_Cue& cueA) {
  const auto* jetL = cueA.isA(egc_APhCue::staticClassId())
                         ? dynamic_cast<const egc_APhCue*>(&cueA)
                         : nullptr;
  if (jetL == nullptr) {
    throw ert_Error("%s:\ncueA (%s) must be egc_APhCue", compactSetCueSignature,
                    cueA.classId().nameE);
  }
  // The copy keeps the caller's jet free of the normalization that follows.
  workCueE = *jetL;
  // The jet must fill its block exactly, since storeWorkCue takes blockSizeE coefficients.
  if (workCueE.sizeE != blockSizeE) {
    throw ert_Error("%s:\ncueA (%s) has incorrect gabor parameter", compactSetCueSignature,
                    cueA.classId().nameE);
  }
  // In an array without cues each index is out of range.
  if (indexA < 0 || indexA >= cuesE) {
    throw ert_Error("%s:\nindexA (%i) is out of range [ 0, %i ]", compactSetCueSignature, indexA,
                    cuesE - 1);
  }
  storeWorkCue(indexA);
}

void egc_APhCompactCueArr::expand(const egc_APhReducedCueArr& arrA) {
  egc_APhCompactCueArr readL;
  // Fills the integer pairs directly, with no jet in between and so without normalizing again; the
  // numbers below describe their layout.
  arrA.extractCues(readL.dataE);
  readL.blockSizeE = arrA.blockSize();
  readL.cuesE = arrA.cuesE;
  readL.levelsE = arrA.levelsE;
  readL.directionsE = arrA.directionsE;
  readL.maximumE = arrA.maximumE;
  readL.factorE = arrA.factorE;
  readL.sigmaE = arrA.sigmaE;
  readL.precisionE = arrA.precisionE;
  operator=(readL);
}

// Jets can be set one by one but not looked up: code that goes through the general collection
// interface gets this error for any index.
const evc_Cue& egc_APhCompactCueArr::cue(int32) const {
  throw ert_Error("const evc_Cue& egc_APhCompactCueArr::cue( int32 indexA ) const:\nFunction is "
                  "not implemented");
}

int32 egc_APhCompactCueArr::exportArrSize() const {
  // Two values share a word, rounded up: 240 values give 12 + 120 = 132 words.
  return compactArrHeaderWords + (dataE.sizeE + 1) / 2;
}

int32 egc_APhCompactCueArr::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 nL = exportArrSize();
  // arrSizeA counts 32-bit words, not bytes.
  if (arrA == nullptr || arrSizeA < nL) {
    throw ert_Error("int32 egc_APhCompactCueArr::exportArr( uint32* arrA, int32 arrSizeA ) "
                    "const:\nBuffer too small\n");
  }
  // The total length comes first, so that importArr can compare it with the buffer before reading
  // on.
  arrA[0] = static_cast<uint32>(nL);
  arrA[1] = staticClassId().idE;
  arrA[2] = compactArrVersion;
  arrA[3] = static_cast<uint32>(blockSizeE);
  arrA[4] = static_cast<uint32>(cuesE);
  arrA[5] = static_cast<uint32>(levelsE);
  arrA[6] = static_cast<uint32>(directionsE);
  // The float's bits are stored unchanged, so importing gives back exactly the same number.
  arrA[7] = std::bit_cast<uint32>(maximumE);
  arrA[8] = std::bit_cast<uint32>(factorE);
  arrA[9] = std::bit_cast<uint32>(sigmaE);
  arrA[10] = std::bit_cast<uint32>(precisionE);
  arrA[11] = static_cast<uint32>(dataE.sizeE);
  for (int32 i = 0; i < nL - compactArrHeaderWords; ++i) {
    // The step through uint16 prevents sign extension: -1 must become 0xFFFF, or its upper bits
    // would overwrite the second value of the word.
    const uint32 lowL = static_cast<uint16>(dataE.dataE[2 * i]);
    // An odd last value is paired with 0.
    const uint32 highL = 2 * i + 1 < dataE.sizeE ? static_cast<uint16>(dataE.dataE[2 * i + 1]) : 0;
    arrA[compactArrHeaderWords + i] = lowL | (highL << 16);
  }
  return nL;
}

int32 egc_APhCompactCueArr::importArr(const uint32* arrA, int32 arrSizeA) {
  // Three words must be present because the length, class id and version are read before the full
  // header length is checked.
  if (arrA == nullptr || arrSizeA < 3 || arrA[0] > static_cast<uint32>(arrSizeA)) {
    throw ert_Error("%s:\nBuffer too small\n", compactImportSignature);
  }
  const int32 wordsL = static_cast<int32>(arrA[0]);
  egc_APhCompactCueArr readL;
  // The class id in word 1 decides the layout: this class's own form or that of a reduced array,
  // which is unpacked.
  if (arrA[1] == staticClassId().idE) {
    if (arrA[2] > compactArrVersion) {
      throw ert_Error("%s:\nVersion mismatch\n", compactImportSignature);
    }
    // Must come before words 3 to 11 are read.
    if (wordsL < compactArrHeaderWords) throw ert_Error("%s:\nData corrupt\n", compactImportSignature);
    readL.blockSizeE = static_cast<int32>(arrA[3]);
    readL.cuesE = static_cast<int32>(arrA[4]);
    readL.levelsE = static_cast<int32>(arrA[5]);
    readL.directionsE = static_cast<int32>(arrA[6]);
    readL.maximumE = std::bit_cast<float>(arrA[7]);
    readL.factorE = std::bit_cast<float>(arrA[8]);
    readL.sigmaE = std::bit_cast<float>(arrA[9]);
    readL.precisionE = std::bit_cast<float>(arrA[10]);
    // Held in 64 bits so that a large unsigned count stays positive and the rounding below cannot
    // overflow.
    const int64 valuesL = arrA[11];
    // The data must be present and exactly what the header describes.
    if (compactArrHeaderWords + (valuesL + 1) / 2 > wordsL ||
        !compactSizesAgree(readL.blockSizeE, readL.cuesE, readL.levelsE, readL.directionsE,
                           valuesL)) {
      throw ert_Error("%s:\nData corrupt\n", compactImportSignature);
    }
    readL.dataE.size(static_cast<int32>(valuesL));
    for (int64 i = 0; i < valuesL; ++i) {
      // Value 5, for example, lies in word 12 + 2 = 14, in the upper half because 5 is odd.
      const uint32 wordL = arrA[compactArrHeaderWords + i / 2];
      readL.dataE.dataE[i] = static_cast<int16>(static_cast<uint16>(i % 2 == 0 ? wordL : wordL >> 16));
    }
  } else if (arrA[1] == egc_APhReducedCueArr::staticClassId().idE) {
    const egc_ReducedBuffer bufferL = egc_readReducedBuffer(arrA, compactImportSignature);
    readL.levelsE = bufferL.levelsE;
    readL.directionsE = bufferL.directionsE;
    readL.blockSizeE = bufferL.levelsE * bufferL.directionsE;
    readL.cuesE = bufferL.cuesE;
    readL.maximumE = bufferL.maximumE;
    readL.factorE = bufferL.factorE;
    readL.sigmaE = bufferL.sigmaE;
    readL.precisionE = bufferL.precisionE;
    const int64 pairsL = static_cast<int64>(readL.blockSizeE) * readL.cuesE;
    // Each pair takes two values; the space must exist before the unpacking writes into it.
    readL.dataE.size(static_cast<int32>(2 * pairsL));
    egc_unpackReduced(bufferL.wordsE, bufferL.wordCountE, bufferL.absBitsE, bufferL.phsBitsE,
                      readL.dataE.dataE, pairsL);
  } else {
    // Looked up only to name the foreign class in the message; an unregistered id gives "unknown".
    const ebs_ClassId* foundL = ebs_findClassId(arrA[1]);
    throw ert_Error("%s:\nObject id mismatch (detected id is of object %s)\n",
                    compactImportSignature,
                    foundL != nullptr && foundL->nameE != nullptr ? foundL->nameE : "unknown");
  }
  operator=(readL);
  // The number of words used, taken from word 0, not the buffer size, so a caller can go on behind
  // this array.
  return wordsL;
}

esm_OutStream& egc_APhCompactCueArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, compactArrVersion);
  // read asks for the same labels in the same order, so a change here needs the matching change
  // there.
  evc_writeField(outA, "block size = ", blockSizeE);
  evc_writeField(outA, "cues = ", cuesE);
  evc_writeField(outA, "levels = ", levelsE);
  evc_writeField(outA, "directions = ", directionsE);
  evc_writeField(outA, "maximum = ", maximumE);
  evc_writeField(outA, "factor = ", factorE);
  evc_writeField(outA, "sigma = ", sigmaE);
  evc_writeField(outA, "precision = ", precisionE);
  evc_writeField(outA, "data = ", dataE);
  return outA;
}

esm_InStream& egc_APhCompactCueArr::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, compactArrVersion);
  egc_APhCompactCueArr readL;
  evc_readField(inA, "block size =", readL.blockSizeE);
  evc_readField(inA, "cues =", readL.cuesE);
  evc_readField(inA, "levels =", readL.levelsE);
  evc_readField(inA, "directions =", readL.directionsE);
  evc_readField(inA, "maximum =", readL.maximumE);
  evc_readField(inA, "factor =", readL.factorE);
  evc_readField(inA, "sigma =", readL.sigmaE);
  evc_readField(inA, "precision =", readL.precisionE);
  evc_readField(inA, "data =", readL.dataE);
  // Checked before assigning, because storeWorkCue computes its write position from these numbers
  // without looking at the length of dataE.
  if (!compactSizesAgree(readL.blockSizeE, readL.cuesE, readL.levelsE, readL.directionsE,
                         readL.dataE.sizeE)) {
    throw ert_Error("esm_InStream& egc_APhCompactCueArr::read( esm_InStream& inA ): %i cues of "
                    "%i coefficients (%i x %i) but %i values",
                    readL.cuesE, readL.blockSizeE, readL.levelsE, readL.directionsE,
                    readL.dataE.sizeE);
  }
  operator=(readL);
  return inA;
}
