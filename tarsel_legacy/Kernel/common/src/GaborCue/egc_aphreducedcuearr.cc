/*
 * Stores quantised magnitude/phase pairs as bit fields of chosen width, packed without gaps into
 * 32-bit words. pack() builds the words from a compact array, a homogeneous array is quantised
 * into a compact one first, and extractCues() expands the fields back into 16-bit pairs. The array
 * travels either as a word buffer through exportArr() and importArr() or through a stream, and
 * both readers hold the sizes against the word count before they accept anything. Packing, import
 * and stream reading fill a temporary object and assign it at the end, so a failure leaves the
 * array's fields unchanged.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphreducedcuearr.h"

#include <bit>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr int32 reducedArrVersion = 100;
// Header words in order: total length, class id, version, the two bit widths, levels and
// directions, maximum, factor, sigma, precision, cue count and data word count. The packed data
// follows at word 11.
constexpr int32 reducedArrHeaderWords = 11;
constexpr const char* reducedImportSignature =
    "int32 egc_APhReducedCueArr::importArr( const uint32* arrA, int32 arrSizeA )";
constexpr const char* reducedPackSignature =
    "egc_APhReducedCueArr& egc_APhReducedCueArr::operator=( const egc_APhCompactCueArr& "
    "aphCompactCueArrA )";

bool reducedBitsValid(int32 absBitsA, int32 phsBitsA) {
  // These limits keep a magnitude and phase field together at 30 bits or less, so one field
  // touches at most two words.
  return absBitsA >= 1 && absBitsA <= 14 && phsBitsA >= 1 && phsBitsA <= 16;
}

// Whether |wordsA| data words hold exactly the fields of the numbers.
bool reducedSizesAgree(int32 absBitsA, int32 phsBitsA, int64 levelsA, int64 directionsA,
                       int64 cuesA, int64 wordsA) {
  // Negative counts are refused first, since two of them could multiply to a plausible positive
  // size.
  if (levelsA < 0 || directionsA < 0 || cuesA < 0) return false;
  // The words bound the fields before they are multiplied out.
  const int64 blockL = levelsA * directionsA;
  // Levels and directions of 15 bits each, a 31-bit cue count and the field width could together
  // overflow 64 bits. A field has at least 2 bits, so this bound does not turn away sizes that
  // would fit.
  if (blockL != 0 && cuesA > (32 * (wordsA + 1)) / blockL) return false;
  // With 12 coefficients, 10 cues and 8 + 8 bits there are 120 fields of 16 bits, so exactly 60
  // words are required. Zero fields require zero words.
  return egc_reducedWords(blockL * cuesA, absBitsA + phsBitsA) == wordsA;
}

// Appends the low |bitsA| bits of |fieldA| at bit |posA| of |wordsA|.
void reducedPut(uint32* wordsA, int64& posA, uint32 fieldA, int32 bitsA) {
  const int64 wordL = posA >> 5;
  const int32 shiftL = static_cast<int32>(posA & 31);
  // Bits are OR-ed in, so the words must start at zero and the field must have no bits above its
  // width.
  wordsA[wordL] |= fieldA << shiftL;
  // A field that crosses a word boundary continues at the bottom of the next word. Twelve bits at
  // position 24 put 8 bits in the first word and the upper 4 in the second.
  if (shiftL + bitsA > 32) wordsA[wordL + 1] |= fieldA >> (32 - shiftL);
  posA += bitsA;
}

}  // namespace

// Rounds up to whole words: 3 fields of 12 bits are 36 bits and take (36 + 31) / 32 = 2 words.
int64 egc_reducedWords(int64 fieldsA, int32 bitsA) { return (fieldsA * bitsA + 31) / 32; }

// The inverse of the packing loop: magnitude from the low bits of each field, phase from the bits
// above. Values return to their 16-bit scale with the dropped low bits as zeros.
void egc_unpackReduced(const uint32* wordsA, int64 wordCountA, int32 absBitsA, int32 phsBitsA,
                       int16* pairsA, int64 pairCountA) {
  const int32 bitsL = absBitsA + phsBitsA;
  const uint32 fieldMaskL = bitsL >= 32 ? 0xFFFFFFFFu : (1u << bitsL) - 1u;
  const uint32 absMaskL = (1u << absBitsA) - 1u;
  int64 posL = 0;
  for (int64 i = 0; i < pairCountA; ++i, posL += bitsL) {
    const int64 wordL = posL >> 5;
    const int32 shiftL = static_cast<int32>(posL & 31);
    // Two neighbouring words are joined into 64 bits so that a field crossing the boundary comes
    // out with one shift. Words past the end count as zero and are not read.
    uint64 valueL = wordL < wordCountA ? wordsA[wordL] : 0;
    if (wordL + 1 < wordCountA) valueL |= static_cast<uint64>(wordsA[wordL + 1]) << 32;
    const uint32 fieldL = static_cast<uint32>(valueL >> shiftL) & fieldMaskL;
    // Moves the magnitude back to the scale where 16384 is one: with 8 bits, 200 becomes 200 << 6
    // = 12800.
    pairsA[2 * i] = static_cast<int16>((fieldL & absMaskL) << (14 - absBitsA));
    // Puts the phase in the top bits of 16, so its highest bit becomes the sign: with 8 bits, 0xC0
    // becomes 0xC000, or -16384.
    pairsA[2 * i + 1] =
        static_cast<int16>(static_cast<uint16>((fieldL >> absBitsA) << (16 - phsBitsA)));
  }
}

// Expects the caller to have made sure that the buffer holds at least three words and as many as
// its first word says.
egc_ReducedBuffer egc_readReducedBuffer(const uint32* arrA, const char* signatureA) {
  const int32 wordsL = static_cast<int32>(arrA[0]);
  // Versions above the current one are refused, while lower numbers are accepted and read with the
  // same layout.
  if (arrA[2] > reducedArrVersion) throw ert_Error("%s:\nVersion mismatch\n", signatureA);
  // Only after this test is it known that words 3 to 10 lie inside the buffer.
  if (wordsL < reducedArrHeaderWords) throw ert_Error("%s:\nData corrupt\n", signatureA);
  egc_ReducedBuffer bufferL;
  // Two 16-bit values share a word, the first in the low half. A half above 32767 turns negative
  // here and then fails the range or size test below.
  bufferL.absBitsE = static_cast<int16>(arrA[3] & 0xFFFFu);
  bufferL.phsBitsE = static_cast<int16>(arrA[3] >> 16);
  bufferL.levelsE = static_cast<int16>(arrA[4] & 0xFFFFu);
  bufferL.directionsE = static_cast<int16>(arrA[4] >> 16);
  bufferL.maximumE = std::bit_cast<float>(arrA[5]);
  bufferL.factorE = std::bit_cast<float>(arrA[6]);
  bufferL.sigmaE = std::bit_cast<float>(arrA[7]);
  bufferL.precisionE = std::bit_cast<float>(arrA[8]);
  bufferL.cuesE = static_cast<int32>(arrA[9]);
  // Held in 64 bits, so adding the header length cannot overflow even for the largest 32-bit
  // count.
  const int64 countL = arrA[10];
  if (reducedArrHeaderWords + countL > wordsL ||
      !reducedBitsValid(bufferL.absBitsE, bufferL.phsBitsE) ||
      !reducedSizesAgree(bufferL.absBitsE, bufferL.phsBitsE, bufferL.levelsE,
                         bufferL.directionsE, bufferL.cuesE, countL)) {
    throw ert_Error("%s:\nData corrupt\n", signatureA);
  }
  bufferL.wordCountE = static_cast<int32>(countL);
  // Points into the caller's buffer without copying, so the result can be used only as long as
  // that buffer lives.
  bufferL.wordsE = arrA + reducedArrHeaderWords;
  return bufferL;
}

const ebs_ClassId& egc_APhReducedCueArr::staticClassId() { return egc_classIdArr[0x22]; }

// Accepts three kinds of source. A reduced array brings its own bit widths along, while the other
// two are packed at the widths this object already has, so those must be set before the
// assignment.
ebs_Object& egc_APhReducedCueArr::operator=(const ebs_Object& objectA) {
  ebs_assignOneOf<egc_APhReducedCueArr, egc_APhCompactCueArr, egc_APhHomCueArr>(
      objectA, "ebs_Object& egc_APhReducedCueArr::operator=( const ebs_Object& objectA ) : ",
      staticClassId(), [this](const auto& sourceA) {
        using Source = std::decay_t<decltype(sourceA)>;
        if constexpr (std::is_same_v<Source, egc_APhReducedCueArr>) {
          operator=(sourceA);
        } else if constexpr (std::is_same_v<Source, egc_APhCompactCueArr>) {
          pack(sourceA);
        } else {
          // pack() takes quantised values only, so the homogeneous array goes through a temporary
          // compact one.
          egc_APhCompactCueArr compactL;
          compactL.quantize(sourceA);
          pack(compactL);
        }
      });
  return *this;
}

evc_Cue& egc_APhReducedCueArr::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

evc_CueCollection& egc_APhReducedCueArr::operator=(const evc_CueCollection& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

egc_APhReducedCueArr& egc_APhReducedCueArr::operator=(const egc_APhReducedCueArr& arrA) {
  if (&arrA == this) return *this;
  absBitsE = arrA.absBitsE;
  phsBitsE = arrA.phsBitsE;
  levelsE = arrA.levelsE;
  directionsE = arrA.directionsE;
  maximumE = arrA.maximumE;
  factorE = arrA.factorE;
  sigmaE = arrA.sigmaE;
  precisionE = arrA.precisionE;
  cuesE = arrA.cuesE;
  dataE = arrA.dataE;
  return *this;
}

void egc_APhReducedCueArr::pack(const egc_APhCompactCueArr& arrA) {
  if (absBitsE < 1 || absBitsE > 14) {
    throw ert_Error("%s:\nabsBitsE = '%i' is out of allowed range [1,14]", reducedPackSignature,
                    absBitsE);
  }
  if (phsBitsE < 1 || phsBitsE > 16) {
    throw ert_Error("%s:\nphsBitsE = '%i' is out of allowed range [1,16]", reducedPackSignature,
                    phsBitsE);
  }
  // The range tests come first, which keeps the product below within 64 bits. The factor 2 stands
  // for the magnitude and phase of each coefficient.
  if (arrA.levelsE < 0 || arrA.levelsE > INT16_MAX || arrA.directionsE < 0 ||
      arrA.directionsE > INT16_MAX ||
      2 * static_cast<int64>(arrA.levelsE) * arrA.directionsE * arrA.cuesE != arrA.dataE.sizeE) {
    throw ert_Error("%s:\n%i cues of %i x %i coefficients do not fit 16-bit sizes or %i values",
                    reducedPackSignature, arrA.cuesE, arrA.levelsE, arrA.directionsE,
                    arrA.dataE.sizeE);
  }
  const int32 absBitsL = absBitsE;
  const int32 phsBitsL = phsBitsE;
  const int32 bitsL = absBitsL + phsBitsL;
  const int64 pairsL = arrA.dataE.sizeE / 2;
  egc_APhReducedCueArr readL;
  readL.absBitsE = absBitsE;
  readL.phsBitsE = phsBitsE;
  readL.levelsE = static_cast<int16>(arrA.levelsE);
  readL.directionsE = static_cast<int16>(arrA.directionsE);
  readL.maximumE = arrA.maximumE;
  readL.factorE = arrA.factorE;
  readL.sigmaE = arrA.sigmaE;
  readL.precisionE = arrA.precisionE;
  readL.cuesE = arrA.cuesE;
  readL.dataE.size(static_cast<int32>(egc_reducedWords(pairsL, bitsL)));
  // reducedPut() sets bits but does not clear them, so the words must be zero before packing.
  readL.dataE.fill(0);
  uint32* wordsL = reinterpret_cast<uint32*>(readL.dataE.dataE);
  // Magnitudes saturate at the largest field value (a unit jet's single
  // coefficient of 16384 would otherwise wrap to 0); phases wrap.
  const int32 absMaxL = (1 << absBitsL) - 1;
  const uint32 phsMaskL = phsBitsL >= 32 ? 0xFFFFFFFFu : (1u << phsBitsL) - 1u;
  int64 posL = 0;
  for (int64 i = 0; i < pairsL; ++i) {
    const int32 aL = arrA.dataE.dataE[2 * i];
    const int32 pL = arrA.dataE.dataE[2 * i + 1];
    // Rounds to the nearest step by keeping one extra bit, adding 1 and halving. With 8 bits,
    // 12832 >> 5 is 401, and (401 + 1) >> 1 gives 201 for the exact 200.5. At 14 bits nothing is
    // dropped and the shift count would be negative, so the value is taken as it is.
    int32 magL = absBitsL == 14 ? aL : ((aL >> (13 - absBitsL)) + 1) >> 1;
    // With 8 bits, 16384 rounds to 256 and is held at 255, which reads back as 16320.
    magL = magL < 0 ? 0 : (magL > absMaxL ? absMaxL : magL);
    // Rounded like the magnitude, but an overflow may wrap because phases are circular. With 8
    // bits, 32767 becomes 128 and reads back as -32768, its neighbour on the circle.
    const int32 phsL = phsBitsL == 16 ? pL : ((pL >> (15 - phsBitsL)) + 1) >> 1;
    // The mask removes the sign bits of a negative phase, which would otherwise run into the
    // following field.
    const uint32 fieldL =
        static_cast<uint32>(magL) | ((static_cast<uint32>(phsL) & phsMaskL) << absBitsL);
    reducedPut(wordsL, posL, fieldL, bitsL);
  }
  operator=(readL);
}

void egc_APhReducedCueArr::extractCues(int16* arrA, int32 arrSizeA) const {
  // Counted in 16-bit values, two per coefficient, and in 64 bits so that the size test itself
  // cannot overflow.
  const int64 requiredL = 2 * static_cast<int64>(blockSize()) * cuesE;
  if (arrA == nullptr || arrSizeA < requiredL) {
    throw ert_Error("void egc_APhReducedCueArr::extractCues( int16* arrA, int32 arrSizrA ) "
                    "const:\narrSizeA %i is too small (%i required)\n",
                    arrSizeA, static_cast<int32>(requiredL));
  }
  egc_unpackReduced(reinterpret_cast<const uint32*>(dataE.dataE), dataE.sizeE, absBitsE,
                    phsBitsE, arrA, requiredL / 2);
}

void egc_APhReducedCueArr::extractCues(ebs_ShortArr& arrA) const {
  // Sizes the array to exactly what the other overload requires, so its size test is met.
  arrA.size(static_cast<int32>(2 * static_cast<int64>(blockSize()) * cuesE));
  extractCues(arrA.dataE, arrA.sizeE);
}

const evc_Cue& egc_APhReducedCueArr::cue(int32) const {
  throw ert_Error("const evc_Cue& egc_APhReducedCueArr::cue( int32 indexA ) const:\nFunction is "
                  "not implemented");
}

int32 egc_APhReducedCueArr::exportArrSize() const { return reducedArrHeaderWords + dataE.sizeE; }

int32 egc_APhReducedCueArr::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 nL = exportArrSize();
  // The length is checked before the first word is written, so a refused export leaves the buffer
  // untouched.
  if (arrA == nullptr || arrSizeA < nL) {
    throw ert_Error("int32 egc_APhReducedCueArr::exportArr( uint32* arrA, int32 arrSizeA ) "
                    "const:\nBuffer too small\n");
  }
  arrA[0] = static_cast<uint32>(nL);
  arrA[1] = staticClassId().idE;
  arrA[2] = reducedArrVersion;
  // Going through uint16 keeps a sign from spreading into the upper half. Widths of 8 and 8 give
  // 0x00080008.
  arrA[3] = static_cast<uint16>(absBitsE) | (static_cast<uint32>(static_cast<uint16>(phsBitsE)) << 16);
  arrA[4] =
      static_cast<uint16>(levelsE) | (static_cast<uint32>(static_cast<uint16>(directionsE)) << 16);
  // Floats are stored by bit pattern, so they come back exactly, without rounding.
  arrA[5] = std::bit_cast<uint32>(maximumE);
  arrA[6] = std::bit_cast<uint32>(factorE);
  arrA[7] = std::bit_cast<uint32>(sigmaE);
  arrA[8] = std::bit_cast<uint32>(precisionE);
  arrA[9] = static_cast<uint32>(cuesE);
  arrA[10] = static_cast<uint32>(dataE.sizeE);
  for (int32 i = 0; i < dataE.sizeE; ++i) {
    arrA[reducedArrHeaderWords + i] = static_cast<uint32>(dataE.dataE[i]);
  }
  return nL;
}

int32 egc_APhReducedCueArr::importArr(const uint32* arrA, int32 arrSizeA) {
  // Three words are the least needed to look at length, id and version. The length is compared
  // unsigned, so a huge first word is refused rather than taken as negative.
  if (arrA == nullptr || arrSizeA < 3 || arrA[0] > static_cast<uint32>(arrSizeA)) {
    throw ert_Error("%s:\nBuffer too small\n", reducedImportSignature);
  }
  if (arrA[1] != staticClassId().idE) {
    const ebs_ClassId* foundL = ebs_findClassId(arrA[1]);
    throw ert_Error("%s:\nObject id mismatch (detected id is of object %s)\n",
                    reducedImportSignature,
                    foundL != nullptr && foundL->nameE != nullptr ? foundL->nameE : "unknown");
  }
  // Throws on a bad header or size before a member of this object has changed.
  const egc_ReducedBuffer bufferL = egc_readReducedBuffer(arrA, reducedImportSignature);
  egc_APhReducedCueArr readL;
  readL.absBitsE = static_cast<int16>(bufferL.absBitsE);
  readL.phsBitsE = static_cast<int16>(bufferL.phsBitsE);
  readL.levelsE = static_cast<int16>(bufferL.levelsE);
  readL.directionsE = static_cast<int16>(bufferL.directionsE);
  readL.maximumE = bufferL.maximumE;
  readL.factorE = bufferL.factorE;
  readL.sigmaE = bufferL.sigmaE;
  readL.precisionE = bufferL.precisionE;
  readL.cuesE = bufferL.cuesE;
  readL.dataE.size(bufferL.wordCountE);
  for (int32 i = 0; i < bufferL.wordCountE; ++i) {
    readL.dataE.dataE[i] = static_cast<int32>(bufferL.wordsE[i]);
  }
  operator=(readL);
  // Returns the length stated in the buffer, which may be more than header and data need, so a
  // caller can step on to whatever follows.
  return static_cast<int32>(arrA[0]);
}

// The text labels and their order must match read(). Here the cue count comes before the
// precision, the reverse of the word buffer.
esm_OutStream& egc_APhReducedCueArr::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, reducedArrVersion);
  evc_writeField(outA, "abs bits = ", absBitsE);
  evc_writeField(outA, "phs bits = ", phsBitsE);
  evc_writeField(outA, "levels = ", levelsE);
  evc_writeField(outA, "directions = ", directionsE);
  evc_writeField(outA, "maximum = ", maximumE);
  evc_writeField(outA, "factor = ", factorE);
  evc_writeField(outA, "sigma = ", sigmaE);
  evc_writeField(outA, "cues = ", cuesE);
  evc_writeField(outA, "precision = ", precisionE);
  evc_writeField(outA, "data = ", dataE);
  return outA;
}

esm_InStream& egc_APhReducedCueArr::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, reducedArrVersion);
  egc_APhReducedCueArr readL;
  evc_readField(inA, "abs bits =", readL.absBitsE);
  evc_readField(inA, "phs bits =", readL.phsBitsE);
  evc_readField(inA, "levels =", readL.levelsE);
  evc_readField(inA, "directions =", readL.directionsE);
  evc_readField(inA, "maximum =", readL.maximumE);
  evc_readField(inA, "factor =", readL.factorE);
  evc_readField(inA, "sigma =", readL.sigmaE);
  evc_readField(inA, "cues =", readL.cuesE);
  evc_readField(inA, "precision =", readL.precisionE);
  evc_readField(inA, "data =", readL.dataE);
  // The same bit width and size tests as for an imported buffer, so later unpacking can rely on
  // the stored sizes whichever way the data came in.
  if (!reducedBitsValid(readL.absBitsE, readL.phsBitsE) ||
      !reducedSizesAgree(readL.absBitsE, readL.phsBitsE, readL.levelsE, readL.directionsE,
                         readL.cuesE, readL.dataE.sizeE)) {
    throw ert_Error("esm_InStream& egc_APhReducedCueArr::read( esm_InStream& inA ): %i cues of "
                    "%i x %i coefficients at %i + %i bits but %i data words",
                    readL.cuesE, readL.levelsE, readL.directionsE, readL.absBitsE,
                    readL.phsBitsE, readL.dataE.sizeE);
  }
  operator=(readL);
  return inA;
}
