// The face-image codec: 8x8 integer block transforms quantised with 16.16
// reciprocals of the steps of a vpt_JpvParam (coarser outside a central
// ellipse), the block means predicted from the blocks above and to the
// left, each block stored as its high and low level bytes up to the last
// that is not 0x80, the whole stream entropy-coded.
//
// Grey stream: width and height (4 bytes little-endian each), then the
// blocks in rows from the top, each row from the left. Chroma: the U and
// V planes as two grey streams behind the U stream's length.
#ifndef TARSEL_PRETEMPLATE_VPT_JPV_H_
#define TARSEL_PRETEMPLATE_VPT_JPV_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvparam.h"

class vpt_Jpv : public ebs_Object {
 public:
  // The most pixels a decoded image may hold.
  static constexpr int64 maxPixels = int64{4096} * 4096;

  vpt_Jpv() = default;
  explicit vpt_Jpv(const vpt_JpvParam& paramA) { paramE = paramA; }
  vpt_Jpv(const vpt_Jpv& jpvA) : ert_RefCounted(), ebs_Object() { operator=(jpvA); }
  ~vpt_Jpv() override = default;

  // Codecs (and derived) only; the parameters are copied.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for codecs and derived classes.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "param = " and the parameters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vpt_Jpv& operator=(const vpt_Jpv& jpvA);

  void encode(const eim_ByteImage& imageA, ebs_ByteArr& outA) const;
  void encode(const eim_UVByteImage& imageA, ebs_ByteArr& outA) const;
  // The output is sized to the stored size. A stream that does not hold
  // what its header promises, or a size beyond maxPixels, throws "corrupt
  // pre-template".
  void decode(const ebs_ByteArr& inA, eim_ByteImage& imageA) const;
  void decode(const ebs_ByteArr& inA, eim_UVByteImage& imageA) const;

  // The grey stream of one plane of |widthA| × |heightA| samples |strideA|
  // bytes apart, appended to |outA| (before entropy coding), and back into
  // |planeA|, |strideA| bytes apart, after sizing it with |sizeA|; the
  // decoder returns the bytes it read of the |sizeA| at |inA|.
  void encodePlane(const uint8* planeA, int32 strideA, int32 widthA, int32 heightA,
                   std::vector<uint8>& outA) const;
  template <class SizeImage>
  int64 decodePlane(const uint8* inA, int64 sizeA, SizeImage sizeImageA) const;

  // The record "vpt_Jpv" (0x42B004).
  static const ebs_ClassId& staticClassId();

  vpt_JpvParam paramE;

 private:
  void prepare() const;

  // Working storage kept between calls.
  mutable int32 stepE[64] = {};
  mutable int32 reciprocalE[64] = {};
  mutable std::vector<uint8> streamE;
};

// Whether block (|iA|, |jA|) of a |widthA| × |heightA| image lies outside
// the ellipse of |radiusA| percent of the width.
bool vpt_blockOutside(int32 widthA, int32 heightA, int32 radiusA, int32 iA, int32 jA);
// The zigzag order of an 8x8 block: position k of the scan is
// vpt_zigzag[k] in row-major order.
extern const int32 vpt_zigzag[64];

#endif  // TARSEL_PRETEMPLATE_VPT_JPV_H_
