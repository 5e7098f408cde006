// One atom of a compact rectangle feature: a rectangle shape (0 … 18) of
// w × h cells at (x, y) in the patch, its integer response quantised by
// the top four bits of a 28-bit argument into a 16-entry activation table.
#ifndef TARSEL_FACEFINDER_VLF_COMPACTRECTDATA_H_
#define TARSEL_FACEFINDER_VLF_COMPACTRECTDATA_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class vlf_CompactRectData {
 public:
  vlf_CompactRectData() = default;
  vlf_CompactRectData(const vlf_CompactRectData&) = default;
  virtual ~vlf_CompactRectData() = default;
  vlf_CompactRectData& operator=(const vlf_CompactRectData&) = default;
  virtual const ebs_ClassId& classId() const;
  // Text: "x = … type = …", "arg offset = … arg weight = …", the
  // activation list and "act shift = …"; binary: the fields packed.
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  virtual esm_InStream& read(esm_InStream& inA);

  // The pattern lies in the patch; a shape outside the table throws
  // "invalid type".
  bool inside(int32 patchWidthA, int32 patchHeightA) const;
  // inside() or "Integrity test failed".
  void checkIntegrity(int32 patchWidthA, int32 patchHeightA) const;
  // Quarter turns and mirrors in a patch of the given side; a shape
  // outside the table throws "unhandled type '%i'".
  void rotateRight(int32 patchHeightA);
  void rotateLeft(int32 patchWidthA);
  void mirrorX(int32 patchWidthA);
  void mirrorY(int32 patchHeightA);
  // argOffset → 2^28 − 1 − argOffset and the activations reversed: the
  // same activation for the negated pattern.
  void invert();
  // argWeight · Σ weight · cell sum on a sum table whose first entry is
  // the patch's upper-left corner; 0 for a shape outside the table.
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

#endif  // TARSEL_FACEFINDER_VLF_COMPACTRECTDATA_H_
