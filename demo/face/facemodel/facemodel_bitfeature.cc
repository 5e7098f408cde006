/*
 * Writes a set of ASCII and PGM files under one directory, from seeded random features and one
 * drawn face. Each variant id yields a single 24 x 24 feature and an array of 500 features in
 * mixed sizes. The face is then drawn, saved, and turned into column bit patterns that become the
 * face feature.
 */
#include "demo/face/facemodel/facemodel_bitfeature.h"

#include <cmath>
#include <filesystem>
#include <random>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l00tld1x1ftr.h"

// The synthetic face of scripts/synthfaces.py in its 24 x 24 box, upright,
// contrast 1, on grey 128.
eim_ByteImage facemodelBitFace() {
  eim_ByteImage faceL(24, 24);
  for (int32 y = 0; y < 24; ++y) {
    for (int32 x = 0; x < 24; ++x) {
      // Shapes are tested at pixel centres, hence the half-pixel offset.
      const double fx = x + 0.5;
      const double fy = y + 0.5;
      auto ellipse = [&](double exA, double eyA, double rxA, double ryA) {
        return ((fx - exA) / rxA) * ((fx - exA) / rxA) + ((fy - eyA) / ryA) * ((fy - eyA) / ryA) <= 1;
      };
      const bool insideL = ellipse(12, 12.5, 9.5, 11.5);
      double valueL = 128;
      if (insideL) valueL = 165;
      // Later tests overwrite earlier ones, so the order of these lines decides which grey wins
      // where shapes overlap.
      if (insideL && (ellipse(7, 15, 3, 2.5) || ellipse(17, 15, 3, 2.5))) valueL = 200;
      if (insideL && (ellipse(7.5, 6.5, 3, 1) || ellipse(16.5, 6.5, 3, 1))) valueL = 60;
      if (ellipse(7.5, 9.5, 2.2, 1.6) || ellipse(16.5, 9.5, 2.2, 1.6)) valueL = 30;
      // Limits are inclusive: rows 17 to 19 and columns 7 to 16 become 50.
      if (std::abs(fy - 18.5) <= 1 && std::abs(fx - 12) <= 4.5) valueL = 50;
      faceL.row(y)[x] = static_cast<uint8>(valueL);
    }
  }
  return faceL;
}

void facemodelBuildBitFeature(const std::string& dirA) {
  // Creates dirA as well as its subdirectory, before the first save.
  std::filesystem::create_directories(dirA + "/random");
  for (uint32 idL : vbfVariantIds()) {
    // Seeding by id makes a variant's draws independent of the other variants. The single feature
    // draws first, so changing it also shifts the 500 below.
    std::mt19937 rngL(idL);
    const ebs_ObjectPtr oneL = vbfRandomVariant(idL, 24, 24, rngL);
    const std::string nameL = oneL->classId().nameE;
    oneL->save((dirA + "/" + nameL + ".txt").c_str(), esm_IO_ASCII);
    ebs_ObjectArr setL;
    const int32 maxWidthL = vbfMaxPatchWidth(idL) < 40 ? vbfMaxPatchWidth(idL) : 40;
    const int32 minHeightL = vbfMinPatchHeight(idL);
    for (int32 i = 0; i < 500; ++i) {
      // Width runs from 0 to maxWidthL inclusive.
      const int32 widthL = static_cast<int32>(rngL() % static_cast<uint32>(maxWidthL + 1));
      // Height runs from minHeightL to 32; a minimum of 33 would make the modulus zero.
      const int32 heightL = minHeightL + static_cast<int32>(rngL() % static_cast<uint32>(33 - minHeightL));
      setL.append().ptrE = vbfRandomVariant(idL, widthL, heightL, rngL);
    }
    setL.save((dirA + "/random/" + nameL + ".txt").c_str(), esm_IO_ASCII);
  }
  const eim_ByteImage faceL = facemodelBitFace();
  faceL.save((dirA + "/face.pgm").c_str(), esm_IO_PGM);
  const vbf_BitParam paramL(1, 0);
  paramL.save((dirA + "/face_bitparam.txt").c_str(), esm_IO_ASCII);
  // The face's bits as a scene gives them: the box on a grey surround of 4
  // pixels, not against the black padding of the image's edge.
  eim_ByteImage canvasL(32, 32);
  canvasL.fill(128);
  for (int32 y = 0; y < 24; ++y) {
    for (int32 x = 0; x < 24; ++x) canvasL.row(y + 4)[x + 4] = faceL.row(y)[x];
  }
  vbf_BitImageBuilder builderL;
  eim_IntImage bitsL;
  builderL.build(canvasL, paramL, 0, 0, "facemodel build bitfeature", " image is too small", bitsL);
  vbf_L00Tld1x1Ftr patternL;
  patternL.patchWidthE = 24;
  patternL.patchHeightE = 24;
  patternL.dataArrE.size(24);
  for (int32 c = 0; c < 24; ++c) {
    // Skips the 4 surround columns and shifts out the 4 lowest bits, so bit 4 becomes bit 0. The
    // unsigned cast fills the top with zeros even when bit 31 is set.
    patternL.dataArrE[c] = static_cast<int32>(static_cast<uint32>(bitsL.dataE[c + 4]) >> 4);
  }
  patternL.activityFactorE = -1.0f;
  patternL.save((dirA + "/face.txt").c_str(), esm_IO_ASCII);
}
