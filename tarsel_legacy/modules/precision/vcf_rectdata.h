// A rectangle atom on one channel of the four-channel colour table: the
// grey atom's shape, placement and quantisation, with type = shape · 4 +
// channel.
#ifndef TARSEL_PRECISION_VCF_RECTDATA_H_
#define TARSEL_PRECISION_VCF_RECTDATA_H_

#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

struct vcf_RectData {
  int32 shape() const { return type >> 2; }
  int32 color() const { return type & 3; }
  // Text: "x = … shape = … color = …", "arg offset = … arg weight = …",
  // the activations and "act shift = …"; binary: the packed type byte.
  esm_OutStream& write(esm_OutStream& outA) const;
  // A shape outside 0 … 18 or a channel outside 0 … 3 throws "invalid
  // type".
  esm_InStream& read(esm_InStream& inA);
  // The pattern lies in the patch; a type above 75 throws "invalid type".
  bool inside(int32 patchWidthA, int32 patchHeightA) const;
  void checkIntegrity(int32 patchWidthA, int32 patchHeightA) const;
  // The channel is kept; a type above 75 throws "unhandled type '%i'".
  void rotateRight(int32 patchHeightA);
  void rotateLeft(int32 patchWidthA);
  void mirrorX(int32 patchWidthA);
  void mirrorY(int32 patchHeightA);
  void invert();
  // The response on the table of the patch's first cell (channel 0 there),
  // rows |rowA| entries apart.
  int32 response(const int32* sumA, int32 rowA) const;

  uint8 x = 0;
  uint8 y = 0;
  uint8 w = 0;
  uint8 h = 0;
  uint8 type = 0;
  uint8 actShift = 0;
  uint16 argWeight = 0;
  int8 actArr[16] = {};
  int32 argOffset = 0;

 private:
  void transform(int32 opA, int32 patchSideA, const char* signatureA);
};

#endif  // TARSEL_PRECISION_VCF_RECTDATA_H_
