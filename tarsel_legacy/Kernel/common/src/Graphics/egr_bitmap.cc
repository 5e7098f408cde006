/*
 * Stores, converts and streams rectangular pixel arrays of several depths, held as rows padded to
 * a power of two bytes. egr_bytesPerRow() checks the dimensions and yields the row length, from
 * which create() and setExternalData() set up memory and layout() fills the describing fields.
 * import() re-creates the bitmap in the wanted type and converts row by row through the helpers at
 * the top. The readers build a separate bitmap and swap it in at the end, so a failed read leaves
 * the old pixels in place.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_error.h"

static_assert(std::endian::native == std::endian::little,
              "bitmaps keep 16- and 32-bit pixels in the machine's order, which the files "
              "store little-endian");

namespace {

constexpr int32 bitmapVersion = 100;
constexpr int32 bitmapMaxAlignExp = 16;

// Copying bytes works at any address. A pointer cast would need an aligned one, which memory given
// to setExternalData() may not have.
uint16 bitmapLoad16(const uint8* bytesA) {
  uint16 valueL;
  std::memcpy(&valueL, bytesA, 2);
  return valueL;
}

uint32 bitmapLoad32(const uint8* bytesA) {
  uint32 valueL;
  std::memcpy(&valueL, bytesA, 4);
  return valueL;
}

void bitmapStore16(uint8* bytesA, uint32 valueA) {
  uint16 valueL = static_cast<uint16>(valueA);
  std::memcpy(bytesA, &valueL, 2);
}

void bitmapStore32(uint8* bytesA, uint32 valueA) { std::memcpy(bytesA, &valueA, 4); }

// Whether import() offers the conversion from |fromA| to |toA| (a plain
// copy when the types and exponents agree is checked before).
bool bitmapConverts(egr_PixelType fromA, egr_PixelType toA, bool alphaA) {
  // BYTE_GRAY and LONG_ARGB are no targets here, so import() can reach them only by its plain
  // copy. A mere change of alignment is offered for the two 16-bit types and LONG_RGB.
  switch (toA) {
    case egr_BIT_MASK:
      // An ARGB source yields a mask from its alpha, so it is accepted only when alpha is asked
      // for.
      return fromA == egr_BYTE_GRAY || fromA == egr_LONG_RGB || (fromA == egr_LONG_ARGB && alphaA);
    case egr_SHORT_555_RGB:
      return fromA == egr_SHORT_555_RGB;
    case egr_SHORT_565_RGB:
      return fromA != egr_SHORT_555_RGB;
    case egr_LONG_RGB:
      return true;
    default:
      return false;
  }
}

// 5-6-5 of a grey value, or of an alpha value taken as grey.
uint32 bitmapGrey565(uint32 greyA) {
  // Keeps the top 5, 6 and 5 bits of the same grey: 0x80 gives 0x8000 | 0x400 | 0x10 = 0x8410.
  return (greyA & 0xF8) << 8 | (greyA & 0xFC) << 3 | greyA >> 3;
}

// One converted pixel of a 16- or 32-bit destination from a source value
// (a mask pixel as 0 or 1).
uint32 bitmapConverted(egr_PixelType fromA, egr_PixelType toA, uint32 pA, bool alphaA) {
  if (toA == egr_SHORT_565_RGB) {
    switch (fromA) {
      case egr_BIT_MASK:
        return pA != 0 ? 0xFFFF : 0;
      case egr_BYTE_GRAY:
        return bitmapGrey565(pA);
      case egr_LONG_ARGB:
        // Without alphaA the colour channels are used, and the masks below drop the alpha byte.
        if (alphaA) return bitmapGrey565(pA >> 24);
        [[fallthrough]];
      default:  // egr_LONG_RGB
        // Each channel loses its low bits: 0xFF8040 gives 0xF800 | 0x400 | 0x8 = 0xFC08.
        return (pA >> 8 & 0xF800) | (pA >> 5 & 0x7E0) | (pA >> 3 & 0x1F);
    }
  }
  switch (fromA) {  // egr_LONG_RGB
    case egr_BIT_MASK:
      return pA != 0 ? 0xFFFFFF : 0;
    case egr_BYTE_GRAY:
      // Repeats the grey in all three channels: 0x80 becomes 0x808080.
      return pA * 0x010101;
    case egr_SHORT_555_RGB:
      // The low bits of each channel stay 0 instead of being filled up, so white 0x7FFF becomes
      // 0xF8F8F8. In the 5-6-5 case below, 0xFFFF becomes 0xF8FCF8.
      return (pA & 0x7C00) << 9 | (pA & 0x3E0) << 6 | (pA & 0x1F) << 3;
    case egr_SHORT_565_RGB:
      return (pA & 0xF800) << 8 | (pA & 0x7E0) << 5 | (pA & 0x1F) << 3;
    case egr_LONG_ARGB:
      return alphaA ? (pA >> 24) * 0x010101 : pA;
    default:
      return pA;
  }
}

// The stored value of pixel x of a row, unextended.
uint32 bitmapRowValue(const uint8* rowA, egr_PixelType typeA, int32 xA) {
  switch (typeA) {
    case egr_BIT_MASK:
      // The leftmost pixel is the highest bit of a byte: x = 10 reads byte 1 shifted right by 5.
      return rowA[xA >> 3] >> (7 - (xA & 7)) & 1;
    case egr_BYTE_GRAY:
      return rowA[xA];
    case egr_SHORT_555_RGB:
    case egr_SHORT_565_RGB:
      return bitmapLoad16(rowA + 2 * static_cast<int64>(xA));
    default:
      return bitmapLoad32(rowA + 4 * static_cast<int64>(xA));
  }
}

}  // namespace

// Length of one row in bytes, rounded up to a multiple of 2^alignExpA. The caller passes its own
// signature so that the errors name it.
int32 egr_bytesPerRow(const char* signatureA, egr_PixelType typeA, int32 widthA, int32 heightA,
                      int32 alignExpA) {
  int32 bitsL = egr_bitsPerPixel(typeA);
  if (widthA < 0 || heightA < 0) {
    throw ert_RangeError("%s: size %i x %i is negative", signatureA, widthA, heightA);
  }
  if (alignExpA < 0 || alignExpA > bitmapMaxAlignExp) {
    throw ert_RangeError("%s: alignment exponent %i is out of range", signatureA, alignExpA);
  }
  const int64 maskL = (INT64_C(8) << alignExpA) - 1;
  // Adding the mask before the shift rounds up, and clearing the low bits leaves the multiple. A
  // BIT_MASK row 10 pixels wide with exponent 2 gives (10 + 31) >> 3 = 5, then 4 bytes.
  const int64 rowL = ((static_cast<int64>(bitsL) * widthA + maskL) >> 3) &
                     ~((INT64_C(1) << alignExpA) - 1);
  // The row is also tested alone because a height of 0 makes the product 0, while the row length
  // is still returned as an int32.
  if (rowL * heightA > ert_maxArrayBytes || rowL > ert_maxArrayBytes) {
    throw ert_Error("%s: %i x %i pixels of type '%s' do not fit in one block of memory",
                    signatureA, widthA, heightA, egr_string(typeA).cStr());
  }
  return static_cast<int32>(rowL);
}

const ebs_ClassId& egr_Bitmap::staticClassId() { return egr_classIdArr[0x01]; }

// The copy gets pixel memory of its own even when the source shows external data, and its clip
// rectangle spans the full size instead of following the source's.
egr_Bitmap::egr_Bitmap(const egr_Bitmap& bitmapA) : ert_TmplArr<uint8>() {
  egr_Bitmap::create(bitmapA.pixelTypeE, bitmapA.widthE, bitmapA.heightE, bitmapA.alignExpE);
  if (sizeE > 0) std::memcpy(dataE, bitmapA.dataE, static_cast<size_t>(sizeE));
}

// Sets the describing fields together and resets the clip rectangle to the whole bitmap. Pixel
// memory is not touched, so the caller must provide a block that matches.
void egr_Bitmap::layout(egr_PixelType typeA, int32 widthA, int32 heightA, int32 alignExpA,
                        int32 bytesPerRowA) {
  pixelTypeE = typeA;
  widthE = widthA;
  heightE = heightA;
  bitsPerPixelE = egr_bitsPerPixel(typeA);
  alignExpE = alignExpA;
  bytesPerRowE = bytesPerRowA;
  clipXMinE = 0;
  clipYMinE = 0;
  clipXMaxE = widthA;
  clipYMaxE = heightA;
}

void egr_Bitmap::create(egr_PixelType typeA, int32 widthA, int32 heightA, int32 alignExpA) {
  // Runs before anything changes, so refused dimensions leave the bitmap and its pixels intact.
  int32 rowL = egr_bytesPerRow(
      "virtual void egr_Bitmap::create( egr_PixelType typeA, int32 widthA, int32 heightA, int32 "
      "alignExpA )",
      typeA, widthA, heightA, alignExpA);
  try {
    ert_TmplArr<uint8>::size(heightA * rowL, false);
  } catch (...) {
    // The old pixels are gone: the bitmap is left empty.
    layout(typeA, 0, 0, alignExpA, 0);
    throw;
  }
  layout(typeA, widthA, heightA, alignExpA, rowL);
}

// Shows the caller's memory without copying it. The block must hold heightA rows of the computed
// padded length and stay valid for as long as the bitmap uses it.
void egr_Bitmap::setExternalData(void* dataA, egr_PixelType typeA, int32 widthA, int32 heightA,
                                 int32 alignExpA) {
  int32 rowL = egr_bytesPerRow(
      "virtual void egr_Bitmap::setExternalData( void* dataA, egr_PixelType typeA, int32 widthA, "
      "int32 heightA, int32 alignExpA )",
      typeA, widthA, heightA, alignExpA);
  // The old pixels are released before dataE is overwritten, after the dimensions have passed the
  // check.
  ert_TmplArr<uint8>::free();
  layout(typeA, widthA, heightA, alignExpA, rowL);
  dataE = static_cast<uint8*>(dataA);
  sizeE = heightE * bytesPerRowE;
  // No allocated size and no ownership mark the block as belonging to the caller.
  allocatedSizeE = 0;
  ownDataE = false;
}

egr_Bitmap& egr_Bitmap::operator=(const egr_Bitmap& bitmapA) {
  // Without this test create() would re-create the very pixels that are copied afterwards.
  if (&bitmapA == this) return *this;
  create(bitmapA.pixelTypeE, bitmapA.widthE, bitmapA.heightE, bitmapA.alignExpE);
  if (bitmapA.sizeE > 0) std::memcpy(dataE, bitmapA.dataE, static_cast<size_t>(bitmapA.sizeE));
  return *this;
}

// Exchanges the two bitmaps without copying pixels. The array fields, ownership, layout and clip
// rectangle must all move together, so a new field needs a line here as well.
void egr_Bitmap::swap(egr_Bitmap& bitmapA) {
  std::swap(dataE, bitmapA.dataE);
  std::swap(sizeE, bitmapA.sizeE);
  std::swap(allocatedSizeE, bitmapA.allocatedSizeE);
  std::swap(exactSizeE, bitmapA.exactSizeE);
  std::swap(ownDataE, bitmapA.ownDataE);
  std::swap(widthE, bitmapA.widthE);
  std::swap(heightE, bitmapA.heightE);
  std::swap(pixelTypeE, bitmapA.pixelTypeE);
  std::swap(alignExpE, bitmapA.alignExpE);
  std::swap(bytesPerRowE, bitmapA.bytesPerRowE);
  std::swap(bitsPerPixelE, bitmapA.bitsPerPixelE);
  std::swap(clipXMinE, bitmapA.clipXMinE);
  std::swap(clipYMinE, bitmapA.clipYMinE);
  std::swap(clipXMaxE, bitmapA.clipXMaxE);
  std::swap(clipYMaxE, bitmapA.clipYMaxE);
}

uint32 egr_Bitmap::getPixel(int32 xA, int32 yA) const {
  uint32 valueL = bitmapRowValue(row(yA), pixelTypeE, xA);
  if (pixelTypeE == egr_SHORT_555_RGB || pixelTypeE == egr_SHORT_565_RGB) {
    // 16-bit pixels come back sign-extended: 0x7FFF stays 0x7FFF, but 0xFFFF becomes 0xFFFFFFFF.
    // setPixel() keeps only the low 16 bits, so the value can be stored again unchanged.
    valueL = static_cast<uint32>(static_cast<int32>(static_cast<int16>(valueL)));
  }
  return valueL;
}

// Stores the value in the pixel's own width, dropping higher bits, except that a mask pixel
// becomes 1 for any value but 0. xA is used as given, so it must lie within the row.
void egr_Bitmap::setPixel(int32 xA, int32 yA, uint32 valueA) {
  uint8* rowL = row(yA);
  switch (pixelTypeE) {
    case egr_BIT_MASK: {
      // For x = 10 the bit is 0x80 >> 2 = 0x20 in byte 1, the one bitmapRowValue() reads.
      uint8 bitL = static_cast<uint8>(0x80 >> (xA & 7));
      if (valueA != 0) {
        rowL[xA >> 3] |= bitL;
      } else {
        rowL[xA >> 3] &= static_cast<uint8>(~bitL);
      }
      return;
    }
    case egr_BYTE_GRAY:
      rowL[xA] = static_cast<uint8>(valueA);
      return;
    case egr_SHORT_555_RGB:
    case egr_SHORT_565_RGB:
      bitmapStore16(rowL + 2 * static_cast<int64>(xA), valueA);
      return;
    default:
      bitmapStore32(rowL + 4 * static_cast<int64>(xA), valueA);
      return;
  }
}

egr_Bitmap& egr_Bitmap::import(const egr_Bitmap& srcA, egr_PixelType typeA, int32 alignExpA,
                               bool alphaA) {
  // Equal type and alignment mean equal rows, so a plain assignment does, including for types that
  // bitmapConverts() does not offer.
  if (typeA == srcA.pixelTypeE && alignExpA == srcA.alignExpE) return *this = srcA;
  if (!egr_isPixelType(typeA)) egr_string(typeA);
  // Importing a bitmap into itself converts a copy.
  egr_Bitmap copyL;
  const egr_Bitmap* sourceL = &srcA;
  // create() below replaces this bitmap's pixels, which would destroy the source before it is
  // read.
  if (&srcA == this) {
    copyL = srcA;
    sourceL = &copyL;
  }
  const egr_PixelType fromL = sourceL->pixelTypeE;
  // A refused conversion leaves the bitmap re-created in the new type.
  create(typeA, sourceL->widthE, sourceL->heightE, alignExpA);
  if (!bitmapConverts(fromL, typeA, alphaA)) {
    throw ert_NotImplementedError(
        "import( const egr_Bitmap&, egr_PixelType, int32, bool ): conversion of bitmap from type "
        "'%s' to '%s' not implemented",
        egr_string(fromL).cStr(), egr_string(typeA).cStr());
  }
  for (int32 y = 0; y < pixelRows(); ++y) {
    const uint8* fromRowL = sourceL->row(y);
    uint8* toRowL = row(y);
    if (fromL == typeA) {
      // Only the alignment differs here, so the pixels are copied without the row padding.
      // bitmapConverts() lets just 16- and 32-bit types get this far, which makes the division by
      // 8 exact.
      std::memcpy(toRowL, fromRowL, static_cast<size_t>(widthE) * (bitsPerPixelE / 8));
      continue;
    }
    if (typeA == egr_BIT_MASK) {
      // Clears the padding too; the loop then only has to set bits.
      std::memset(toRowL, 0, static_cast<size_t>(bytesPerRowE));
      for (int32 x = 0; x < widthE; ++x) {
        uint32 pL = bitmapRowValue(fromRowL, fromL, x);
        // Any grey but 0 sets the pixel, as does any RGB colour but black, with the top byte
        // ignored. The remaining source is ARGB, where any alpha but 0 counts.
        bool setL = fromL == egr_BYTE_GRAY  ? pL != 0
                    : fromL == egr_LONG_RGB ? (pL & 0xFFFFFF) != 0
                                            : (pL >> 24) != 0;
        if (setL) toRowL[x >> 3] |= static_cast<uint8>(0x80 >> (x & 7));
      }
      continue;
    }
    for (int32 x = 0; x < widthE; ++x) {
      uint32 valueL = bitmapConverted(fromL, typeA, bitmapRowValue(fromRowL, fromL, x), alphaA);
      // The targets left at this point are SHORT_565_RGB with 2 bytes and LONG_RGB with 4.
      if (typeA == egr_SHORT_565_RGB) {
        bitmapStore16(toRowL + 2 * static_cast<int64>(x), valueL);
      } else {
        bitmapStore32(toRowL + 4 * static_cast<int64>(x), valueL);
      }
    }
  }
  return *this;
}

// Writes labelled header fields in the order readText() expects, then one line of decimal values
// per row. Row padding is not written.
void egr_Bitmap::writeText(esm_OutStream& outA) const {
  outA.write("egr_Bitmap version = ");
  ebs_Version(bitmapVersion).write(outA);
  outA.write("\nwidth =              ");
  outA.write(widthE);
  outA.write("\nheight =             ");
  outA.write(heightE);
  outA.write("\npixel type =         ");
  outA << pixelTypeE;
  outA.write("\nalignment exponent = ");
  outA.write(alignExpE);
  outA.write("\narray =              ");
  std::string lineL;
  char numberL[16];
  for (int32 y = 0; y < heightE; ++y) {
    lineL.clear();
    for (int32 x = 0; x < widthE; ++x) {
      // The largest value, 4294967295, takes 12 bytes with its blank and terminator, so it fits.
      // Through getPixel() a 16-bit white pixel appears as that number.
      std::snprintf(numberL, sizeof(numberL), "%u ", getPixel(x, y));
      lineL += numberL;
    }
    lineL += '\n';
    outA.write(lineL.c_str());
  }
}

// Writes the header numbers and then the whole block, row padding included. The alignment exponent
// is therefore needed on reading to find the rows again.
void egr_Bitmap::writeBinary(esm_OutStream& outA) const {
  outA.write(bitmapVersion);
  outA.write(widthE);
  outA.write(heightE);
  outA.write(static_cast<int32>(pixelTypeE));
  outA.write(alignExpE);
  if (sizeE > 0 && outA.write(dataE, 1, sizeE) != sizeE) {
    throw ert_Error(
        "esm_OutStream& egr_Bitmap::write( esm_OutStream& outA ) const: could not write the "
        "pixels");
  }
}

void egr_Bitmap::readText(esm_InStream& inA) {
  static const char* const signatureL = "esm_InStream& egr_Bitmap::read( esm_InStream& inA )";
  inA.check("egr_Bitmap version =");
  ebs_Version storedL;
  storedL.read(inA);
  ebs_Version(bitmapVersion).checkNewer(storedL, classId());
  int32 widthL = 0, heightL = 0, alignExpL = 0;
  egr_PixelType typeL = egr_LONG_RGB;
  inA.check("width =");
  inA.read(widthL);
  inA.check("height =");
  inA.read(heightL);
  inA.check("pixel type =");
  inA >> typeL;
  inA.check("alignment exponent =");
  inA.read(alignExpL);
  // Every pixel takes one digit at least.
  int64 leftL = ebs_bytesLeft(inA);
  // Stops a false size in the header before memory is allocated for it. A negative leftL skips the
  // test, and negative dimensions are left for create() to refuse.
  if (widthL >= 0 && heightL >= 0 && leftL >= 0 &&
      static_cast<int64>(widthL) * heightL > leftL) {
    throw ert_Error("%s: %i x %i pixels are more than the stream holds", signatureL, widthL,
                    heightL);
  }
  // Filled separately, so that an error among the pixels leaves this bitmap unchanged.
  egr_Bitmap readL;
  readL.create(typeL, widthL, heightL, alignExpL);
  inA.check("array =");
  for (int32 y = 0; y < heightL; ++y) {
    for (int32 x = 0; x < widthL; ++x) {
      uint32 valueL = 0;
      inA.skip(esm_whiteSpace, esm_commentStart);
      // Blanks and comments are skipped first, so the end of the stream is noticed before a number
      // is read.
      if (inA.eof()) throw ert_Error("%s: the pixels end early", signatureL);
      inA.read(valueL);
      // Narrows the value to the pixel size, so a sign-extended 4294967295 becomes 0xFFFF in a
      // 16-bit bitmap.
      readL.setPixel(x, y, valueL);
    }
  }
  // The old contents move to readL and go away with it.
  swap(readL);
}

void egr_Bitmap::readBinary(esm_InStream& inA) {
  ebs_Version storedL;
  storedL.read(inA);
  ebs_Version(bitmapVersion).checkNewer(storedL, classId());
  int32 widthL = 0, heightL = 0, typeL = 0, alignExpL = 0;
  inA.read(widthL);
  inA.read(heightL);
  inA.read(typeL);
  inA.read(alignExpL);
  // The row length is computed from the stored exponent, so the count includes the padding that
  // writeBinary() stored. Negative sizes and exponents outside 0 to 16 throw here, before any
  // allocation.
  int64 bytesL = static_cast<int64>(heightL) *
                 egr_bytesPerRow("esm_InStream& egr_Bitmap::read( esm_InStream& inA )",
                                 static_cast<egr_PixelType>(typeL), widthL, heightL, alignExpL);
  int64 leftL = ebs_bytesLeft(inA);
  if (leftL >= 0 && bytesL > leftL) {
    throw ert_Error(
        "esm_InStream& egr_Bitmap::read( esm_InStream& inA ): %i x %i pixels are more than the "
        "stream holds",
        widthL, heightL);
  }
  egr_Bitmap readL;
  readL.create(static_cast<egr_PixelType>(typeL), widthL, heightL, alignExpL);
  // An empty bitmap has no pixel bytes, so nothing is read. A short read throws while this bitmap
  // is still unchanged.
  if (bytesL > 0 && inA.read(readL.dataE, 1, bytesL) != bytesL) {
    throw ert_Error(
        "esm_InStream& egr_Bitmap::read( esm_InStream& inA ): could not read binary value");
  }
  swap(readL);
}
