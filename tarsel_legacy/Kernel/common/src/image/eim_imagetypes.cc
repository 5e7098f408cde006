/*
 * Translates the image enumerations to and from their names through constant tables. Writing to a
 * stream goes through eim_toString, the string operator and a table search; reading takes one word
 * from the stream and hands it to the string parser. Image types are translated in one direction,
 * number to name, while pixel averaging and compression also parse. The searches merely report a
 * miss, and the operators that call them turn it into an error naming their own signature.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_imagetypes.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

struct ImageTypeName {
  int32 value;
  const char* name;
};

// A number is defined when it has a row here, not when its parts make sense: 1030 is 1024 + 6 and
// has a row, but 258, which is 256 + 2, has none and counts as undefined. The numbers have gaps,
// so the table is searched and not indexed.
constexpr ImageTypeName imageTypeNamesE[] = {
    {1, "ByteImage"},           {2, "FloatImage"},
    {3, "ComplexImage"},        {4, "AbsPhaseImage"},
    {5, "JetImage"},            {6, "RGBByteImage"},
    {7, "RGBFloatImage"},       {8, "UVByteImage"},
    {9, "SegmLCByteImage"},     {10, "IntImage"},
    {11, "ShortImage"},         {256, "PyramidalImage"},
    {257, "PyramidalByteImage"}, {512, "StereoImage"},
    {513, "StereoByteImage"},   {518, "StereoRGBByteImage"},
    {520, "StereoUVByteImage"}, {521, "StereoSeqmLCByteImage"},
    {769, "StereoPyramidalByteImage"}, {1024, "ImageSequence"},
    {1025, "ByteImageSequence"}, {1026, "FloatImageSequence"},
    {1030, "RGBByteImageSequence"}, {1033, "SegmLCByteImageSequence"},
    {1035, "ShortImageSequence"}, {1537, "StereoByteImageSequence"},
    {1542, "StereoRGBByteImageSequence"},
    {1545, "StereoSegmLCByteImageSequence"},
};
constexpr ImageTypeName pixelAvgNamesE[] = {{0, "PixelAvgBackground"},
                                            {1, "PixelAvgNodes"}};
constexpr ImageTypeName compressionNamesE[] = {{1, "eim_UNCOMPRESSED"},
                                               {2, "eim_4x4_PATCH"}};

// Taking the table by reference lets N be deduced, so a row added to a table is searched without
// any other change. The result points to a string literal and needs no release; null means no row.
template <size_t N>
const char* imageTypesNameOf(const ImageTypeName (&tableA)[N], int32 valueA) {
  for (const ImageTypeName& entryL : tableA) {
    if (entryL.value == valueA) return entryL.name;
  }
  return nullptr;
}

// Writes valueA only on a match. The comparison is exact, including case, so "pixelavgnodes" does
// not find "PixelAvgNodes".
template <size_t N>
bool imageTypesValueOf(const ImageTypeName (&tableA)[N], const ebs_String& nameA,
                       int32& valueA) {
  // strcmp must not get a null pointer, so a string without characters is compared as an empty
  // one, which matches no row.
  const char* charsL = nameA.cStr() != nullptr ? nameA.cStr() : "";
  for (const ImageTypeName& entryL : tableA) {
    if (std::strcmp(entryL.name, charsL) == 0) {
      valueA = entryL.value;
      return true;
    }
  }
  return false;
}

}  // namespace

ebs_String& operator<<(ebs_String& stringA, eim_ImageType imageTypeA) {
  const char* nameL = imageTypesNameOf(imageTypeNamesE, imageTypeA);
  if (nameL == nullptr) {
    throw ert_Error(
        "ebs_String& operator<<( ebs_String& stringA, eim_ImageType imageTypeA ): "
        "undefined image type");
  }
  // The name replaces the earlier text and is not appended to it. The throw above comes first, so
  // an undefined value leaves the string unchanged.
  return stringA = nameL;
}

ebs_String& operator<<(ebs_String& stringA, eim_PixelAvgType pixelAvgTypeA) {
  const char* nameL = imageTypesNameOf(pixelAvgNamesE, pixelAvgTypeA);
  if (nameL == nullptr) {
    throw ert_Error(
        "ebs_String& operator<<( ebs_String& stringA, eim_PixelAvgType "
        "pixelAvgTypeA ): undefined pixel average type");
  }
  return stringA = nameL;
}

ebs_String& operator<<(ebs_String& stringA, eim_CompressionType compressionTypeA) {
  const char* nameL = imageTypesNameOf(compressionNamesE, compressionTypeA);
  if (nameL == nullptr) {
    throw ert_Error(
        "ebs_String& operator<<( ebs_String& stringA, eim_CompressionType "
        "compressionTypeA ): undefined compression type");
  }
  return stringA = nameL;
}

ebs_String eim_toString(eim_ImageType imageTypeA) {
  ebs_String stringL;
  return stringL << imageTypeA;
}

ebs_String eim_toString(eim_PixelAvgType pixelAvgTypeA) {
  ebs_String stringL;
  return stringL << pixelAvgTypeA;
}

ebs_String eim_toString(eim_CompressionType compressionTypeA) {
  ebs_String stringL;
  return stringL << compressionTypeA;
}

const ebs_String& operator>>(const ebs_String& stringA, eim_PixelAvgType& pixelAvgTypeA) {
  // Parsing into a local keeps the caller's value unchanged when the name is unknown.
  int32 valueL = 0;
  if (!imageTypesValueOf(pixelAvgNamesE, stringA, valueL)) {
    throw ert_Error(
        "const ebs_String& operator>>( const ebs_String& stringA, eim_PixelAvgType& "
        "pixelAvgTypeA ): could not parse '%s'",
        stringA.cStr() != nullptr ? stringA.cStr() : "");
  }
  pixelAvgTypeA = static_cast<eim_PixelAvgType>(valueL);
  return stringA;
}

const ebs_String& operator>>(const ebs_String& stringA,
                             eim_CompressionType& compressionTypeA) {
  int32 valueL = 0;
  if (!imageTypesValueOf(compressionNamesE, stringA, valueL)) {
    throw ert_Error(
        "const ebs_String& operator>>( const ebs_String& stringA, eim_CompressionType& "
        "compressionTypeA ): could not parse '%s'",
        stringA.cStr() != nullptr ? stringA.cStr() : "");
  }
  compressionTypeA = static_cast<eim_CompressionType>(valueL);
  return stringA;
}

esm_OutStream& operator<<(esm_OutStream& outA, eim_PixelAvgType pixelAvgTypeA) {
  // An undefined value throws in eim_toString, before anything is printed to the stream.
  eim_toString(pixelAvgTypeA).print(outA);
  return outA;
}

esm_OutStream& operator<<(esm_OutStream& outA, eim_CompressionType compressionTypeA) {
  eim_toString(compressionTypeA).print(outA);
  return outA;
}

esm_InStream& operator>>(esm_InStream& inA, eim_PixelAvgType& pixelAvgTypeA) {
  ebs_String wordL;
  // The word has been taken from the stream before it is parsed, so after an unknown name the
  // enumeration keeps its value but the stream has moved on.
  wordL.readWord(inA);
  wordL >> pixelAvgTypeA;
  return inA;
}

esm_InStream& operator>>(esm_InStream& inA, eim_CompressionType& compressionTypeA) {
  ebs_String wordL;
  wordL.readWord(inA);
  wordL >> compressionTypeA;
  return inA;
}
