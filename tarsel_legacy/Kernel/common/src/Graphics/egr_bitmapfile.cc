// The bitmap in the image files' forms: write() and read() by the stream's
// io type, handing BMP, TIFF, PGM and PPM to their readers and writers,
// which stand on the bitmap itself.
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bitmap.h"

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_bmp.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_tiff.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/pgm.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/ppm.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_error.h"

// A true lzwCmprA throws before a byte goes out. Past that check the flag can only be false, which
// is why the writer is handed the literal.
esm_OutStream& egr_Bitmap::writeTiff(esm_OutStream& outA, bool lzwCmprA) const {
  if (lzwCmprA) {
    throw esm_Error(
        "esm_OutStream& egr_Bitmap::writeTiff( esm_OutStream& outA, bool lzwCmprA ) "
        "const:\nCreation of LZW image types is diabled");
  }
  egr_Tiff().write(outA, *this, false);
  return outA;
}

// The stream and the quality stay unnamed because neither is used: the call throws at once, so the
// esm_IO_JPEG case of write() ends in this exception with nothing written.
esm_OutStream& egr_Bitmap::writeJpg(esm_OutStream&, int32) const {
  throw ert_NotImplementedError(
      "esm_OutStream& egr_Bitmap::writeJpg( esm_OutStream& outA, int32 qualityA ) const: not "
      "implemented for given io type");
}

// The stream's io type alone picks the format, and the same stream is returned so that calls can
// be chained. The format objects are temporaries, so header fields and tables they fill last for
// one call.
esm_OutStream& egr_Bitmap::write(esm_OutStream& outA) const {
  switch (outA.ioType()) {
    case esm_IO_ASCII:
      writeText(outA);
      return outA;
    case esm_IO_BINARY:
      writeBinary(outA);
      return outA;
    case esm_IO_TIFF:
      return writeTiff(outA, false);
    case esm_IO_BMP:
      egr_Bmp().write(outA, *this);
      return outA;
    case esm_IO_JPEG:
      return writeJpg(outA, 95);
    case esm_IO_TIFF_LZW:
      throw esm_Error(
          "egr_Bitmap::write( esm_OutStream& outA ) const:\nCreation of LZW image types is "
          "diabled");
    case esm_IO_GIF:
      throw ert_NotImplementedError(
          "esm_OutStream& egr_Bitmap::write(esm_OutStream& outA ) const: GIF format is not "
          "supported yet ");
    case esm_IO_PNG:
      throw ert_NotImplementedError(
          "esm_OutStream& egr_Bitmap::write(esm_OutStream& outA ) const: PNG format is not "
          "supported yet ");
    // The pixel type is tested before the writer runs, so a refused bitmap leaves the stream
    // untouched. Nothing is converted: the caller must bring egr_BYTE_GRAY.
    case esm_IO_PGM:
      if (pixelTypeE != egr_BYTE_GRAY) {
        throw ert_Error(
            "esm_OutStream& egr_Bitmap::write( esm_OutStream& outA ) const: pgm format does not "
            "support writing bitmap of pixeltype '%s'",
            egr_string(pixelTypeE).cStr());
      }
      egr_Pgm().write(outA, *this);
      return outA;
    // Only egr_LONG_RGB passes. An egr_LONG_ARGB bitmap is refused here, though the BMP case takes
    // it and drops its alpha.
    case esm_IO_PPM:
      if (pixelTypeE != egr_LONG_RGB) {
        throw ert_Error(
            "esm_OutStream& egr_Bitmap::write( esm_OutStream& outA ) const: ppm format does not "
            "support writing bitmap of pixeltype '%s'",
            egr_string(pixelTypeE).cStr());
      }
      egr_Ppm().write(outA, *this);
      return outA;
    default:
      throw esm_Error("egr_Bitmap::write( esm_OutStream& outA ) const: unsupported io type");
  }
}

// JPEG and LZW TIFF have no case of their own and end in the default, so they throw
// ert_NotImplementedError here, where write() throws esm_Error for LZW.
esm_InStream& egr_Bitmap::read(esm_InStream& inA) {
  switch (inA.ioType()) {
    case esm_IO_ASCII:
      readText(inA);
      return inA;
    case esm_IO_BINARY:
      readBinary(inA);
      return inA;
    case esm_IO_TIFF:
      egr_Tiff().read(inA, *this);
      return inA;
    // The reader swaps its result in as its last step, so a BMP that throws leaves this bitmap as
    // it was.
    case esm_IO_BMP:
      egr_Bmp().read(inA, *this);
      return inA;
    case esm_IO_GIF:
      throw ert_NotImplementedError(
          "esm_InStream& egr_Bitmap::read(  esm_InStream& inA ): not implemented for GIF format");
    case esm_IO_PNG:
      throw ert_NotImplementedError(
          "esm_InStream& egr_Bitmap::read( esm_InStream& inA ): not implemented for PNG format");
    // The content is tested as well as the io type: a stream marked PGM that isPgm() rejects never
    // reaches the reader. PPM below works the same way.
    case esm_IO_PGM:
      if (!egr_Pgm::isPgm(inA)) {
        throw ert_NotImplementedError(
            "esm_InStream& egr_Bitmap::read( esm_InStream& inA ): not implemented for io type "
            "esm_IO_PGM");
      }
      egr_Pgm().read(inA, *this);
      return inA;
    case esm_IO_PPM:
      if (!egr_Ppm::isPpm(inA)) {
        throw ert_NotImplementedError(
            "esm_InStream& egr_Bitmap::read( esm_InStream& inA ): not implemented for io type "
            "esm_IO_PPM");
      }
      egr_Ppm().read(inA, *this);
      return inA;
    default:
      throw ert_NotImplementedError(
          "esm_InStream& egr_Bitmap::read(  esm_InStream& inA ): not implemented for given io "
          "type");
  }
}
