#include "tarsel_legacy/modules/pretemplate/vpt_sclprecuecreator.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecue.h"
#include "tarsel_legacy/modules/pretemplate/vpt_sclprecue.h"
#include "tarsel_legacy/modules/pretemplate/vpt_testsupport.h"

namespace {

// Reference distance 2 (the eye distance of the model), crops of 40 x 50
// reference units, centred half a unit below the model's mean.
vpt_SclPreCueCreator sclTestCreator(float thresholdA) {
  vpt_SclPreCueCreator creatorL;
  creatorL.refGraphE.assign(vptTestReference());
  creatorL.refDistanceE = 2.0f;
  creatorL.refCenterE = ets_Float3DVec(0.0f, 0.5f, 0.0f);
  creatorL.refWidthE = 40.0f;
  creatorL.refHeightE = 50.0f;
  creatorL.sclThrE = thresholdA;
  return creatorL;
}

}  // namespace

TEST(VptSclPreCueCreatorTest, ResamplingBySize) {
  struct Case {
    float threshold, scale;
    int32 width, height;
  };
  // Scale 2.5 under threshold 3: the rectangle of 100 x 125 pixels (one
  // more at the far corner) at full resolution; 4.7: 4 x 4 block means of
  // 188 x 235; threshold 1.5: warped to 40 x 50.
  const Case casesL[] = {{3.0f, 2.5f, 101, 126}, {3.0f, 4.7f, 47, 58}, {1.5f, 1.5f, 40, 50}, {1.5f, 4.7f, 40, 50}};
  for (const Case& c : casesL) {
    const eim_ByteImage imageL = vptTestImage(640, 640, 320, 300, c.scale * 10);
    const egp_SpatialGraph faceL = vptTestFace(c.scale, 0, 320, 300);
    vpt_SclPreCue preCueL;
    sclTestCreator(c.threshold).createPreCue(imageL, faceL, 3, preCueL);
    EXPECT_NEAR(preCueL.width(), c.width, 1) << c.threshold << " " << c.scale;
    EXPECT_NEAR(preCueL.height(), c.height, 1) << c.threshold << " " << c.scale;
    EXPECT_EQ(preCueL.id(), 3);
    // The eyes stay c.scale · 2 pixels apart at full resolution, 2 · scale
    // / V after block means, 2 reference units... (the reference's eye
    // distance) after the warp.
    egp_SpatialGraph graphL;
    preCueL.getGraph(graphL);
    const float eyesL = graphL.position(1).xE - graphL.position(0).xE;
    const float expectL = c.threshold > c.scale ? 2.0f * c.scale
                          : c.threshold < 2.0f  ? 2.0f
                                                : 2.0f * c.scale / static_cast<float>(static_cast<int32>(c.scale));
    EXPECT_NEAR(eyesL, expectL, 0.01f) << c.threshold << " " << c.scale;
    const evc_PreCue& asPreCueL = preCueL;  // through the pre-cue interface
    EXPECT_EQ(asPreCueL.binarySize(),
              static_cast<int32>(tarselObjectBytes(preCueL, esm_IO_BINARY).size()));
  }
}

TEST(VptSclPreCueCreatorTest, StoredFormsAndFailures) {
  const eim_ByteImage imageL = vptTestImage(200, 200, 100, 90, 25);
  const egp_SpatialGraph faceL = vptTestFace(2.5f, 0, 100, 90);
  const vpt_SclPreCueCreator creatorL = sclTestCreator(3.0f);
  vpt_SclPreCue preCueL;
  creatorL.createPreCue(imageL, faceL, 9, preCueL);
  // The hash is the sum of the binary form's bytes shifted by their
  // position mod 4, taken with hash and length 0 beforehand... and the
  // stored forms read back to the same bytes.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(preCueL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vpt_SclPreCue>(bytesL, typeL), typeL), bytesL);
    const std::string creatorBytesL = tarselObjectBytes(creatorL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vpt_SclPreCueCreator>(creatorBytesL, typeL), typeL),
              creatorBytesL);
  }
  // Labels 15 wide; the labels one blank wider of earlier files still read.
  std::string widerL;
  EXPECT_EQ(vptMisplacedLabels(tarselObjectBytes(creatorL, esm_IO_ASCII),
                               {{"ref graph =", 15}, {"ref distance =", 15}, {"ref center =", 15},
                                {"ref width =", 15}, {"ref height =", 15}, {"scl thr =", 15}},
                               &widerL),
            "");
  EXPECT_EQ(tarselObjectBytes(tarselValueRead<vpt_SclPreCueCreator>(widerL, esm_IO_ASCII), esm_IO_ASCII),
            tarselObjectBytes(creatorL, esm_IO_ASCII));
  vpt_SclPreCue zeroL = preCueL;
  zeroL.binarySizeE = 0;
  zeroL.hashE = 0;
  const std::string zeroBytesL = tarselObjectBytes(zeroL, esm_IO_BINARY);
  uint32 hashL = 0;
  for (size_t i = 0; i < zeroBytesL.size(); ++i) hashL += static_cast<uint32>(static_cast<uint8>(zeroBytesL[i])) << (i % 4);
  EXPECT_EQ(preCueL.hashE, hashL);
  std::string badL = tarselObjectBytes(preCueL, esm_IO_BINARY);
  badL[badL.size() - 20] = static_cast<char>(badL[badL.size() - 20] + 1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselValueRead<vpt_SclPreCue>(badL, esm_IO_BINARY); }),
            "ert_Error esm_InStream& vpt_SclPreCue::read( esm_InStream& inA ):\nchecksum test failed");

  const std::string errorL =
      "ert_Error void vpt_SclPreCueCreator::createPreCue( const eim_Image& imageA, const egp_SpatialGraph& "
      "graphA, int32 idA, evc_PreCue& preCueA ) const:\n";
  vpt_JpvPreCue otherL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.createPreCue(imageL, faceL, 1, otherL); }),
            errorL + "invalid preCueA (vpt_JpvPreCue); must be vpt_SclPreCue");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { creatorL.createPreCue(eim_UVByteImage(3, 3), faceL, 1, preCueL); }),
            errorL + "unsupported imageA (eim_UVByteImage); must be eim_ByteImage or eim_SegmLCByteImage");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vpt_SclPreCueCreator().createPreCue(imageL, faceL, 1, preCueL); }),
            errorL + "reference graph has no reference nodes");
}
