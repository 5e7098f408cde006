// The library's factory, registration and the stored forms of every class
// it creates; the image projector.
#include "tarsel_legacy/modules/featurespace/vfs_startup.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/featurespace/vfs_hist2dscalarmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_identitymap.h"
#include "tarsel_legacy/modules/featurespace/vfs_imageprojector.h"

// Walks the whole id range of the library, so a class added to the table without a case in the
// factory shows up here.
TEST(VfsStartupTest, FactoryAndRegistration) {
  vfs_init();
  // Taken after the first vfs_init, so the comparison below shows that neither another vfs_init
  // nor a direct vfs_register adds an entry.
  const int32 countL = ebs_registeredLibCount();
  vfs_init();
  vfs_register();
  EXPECT_EQ(ebs_registeredLibCount(), countL);
  EXPECT_NO_THROW(ebs_classId("vfs_KernelMap"));
  int32 createdL = 0;
  for (uint32 idL = 0x413000; idL <= 0x41301A; ++idL) {
    // A refused id throws inside vfs_create, so the lines after it are skipped and createdL counts
    // only objects that were really made and stored.
    const std::string textL = tarselThrownText<ert_Error>([&] {
      ebs_Object* objectL = vfs_create(idL);
      EXPECT_EQ(objectL->classId().idE, idL);
      EXPECT_EQ(objectL->refCountE, 1);
      evcTestRoundTrip(*objectL);
      // The new object has count 1 and no other holder, so it is deleted directly.
      delete objectL;
      ++createdL;
    });
    // The three ids without a creatable class; with 27 ids in the range that leaves the 24 checked
    // below.
    if (idL == 0x413000 || idL == 0x41300F || idL == 0x413011) {
      EXPECT_EQ(textL, std::string("ert_Error ebs_Object* vfs_create( uint32 classIdA ): creation of class '") +
                           vfs_classIdArr[idL & 0xFFF].nameE + "' is disabled or not implemented");
    } else {
      EXPECT_EQ(textL, "(nothing thrown)") << std::hex << idL;
    }
  }
  EXPECT_EQ(createdL, 24);
  // The first id past the table, 4272155 in decimal; it gets a different message from the disabled
  // classes because it has no record to take a name from.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { vfs_create(0x41301B); }),
            "ert_Error ebs_Object* vfs_create( uint32 classIdA ): cannot create class of type "
            "number '4272155' class is not registred");
  ebs_Object* histL = vfs_create(0x413010);
  const auto& hist2DL = dynamic_cast<const vfs_Hist2DScalarMap&>(*histL);
  // Sizes are not negative, so a sum of 0 means that all three are empty.
  EXPECT_EQ(hist2DL.vxE.sizeE + hist2DL.vyE.sizeE + hist2DL.confImageE.width(), 0);
  delete histL;
}

// Projects a patterned image, then a uniform one, and afterwards checks the older stored form and
// the size limits.
TEST(VfsImageProjectorTest, PixelVectorAndStoredVersions) {
  egp_SpatialGraph graphL;
  const float cornersL[3][2] = {{20, 24}, {44, 24}, {32, 44}};
  for (int32 i = 0; i < 3; ++i) {
    egp_SpatialNode& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    nodeL.idE = i;
    nodeL.positionE = ets_Float3DVec(cornersL[i][0], cornersL[i][1], 0);
  }
  vfs_ImageProjector projectorL;
  projectorL.graphE = graphL;
  eim_ByteImage imageL(80, 70);
  for (int32 y = 0; y < 70; ++y) {
    // The remainder stays below 251 and so fits a byte, and the pattern gives the pixels the
    // variation that normalising needs.
    for (int32 x = 0; x < 80; ++x) imageL.row(y)[x] = static_cast<uint8>((x * 7 + y * 3) % 251);
  }
  ets_FloatVec vecL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { projectorL.project(imageL, graphL, vecL); })
                .find("vector map missing"),
            std::string::npos);
  projectorL.vectorMapE.assign(vfs_IdentityMap());
  for (bool normalizeL : {true, false}) {
    projectorL.normalizeLandmarksE = normalizeL;
    projectorL.project(imageL, graphL, vecL);
    // One value per pixel: 4096 is 64 x 64, the default size.
    ASSERT_EQ(vecL.sizeE, 4096);
    double sumL = 0, squaresL = 0;
    for (int32 i = 0; i < vecL.sizeE; ++i) {
      sumL += vecL.dataE[i];
      squaresL += static_cast<double>(vecL.dataE[i]) * vecL.dataE[i];
    }
    // The pixel vector has mean 0 and length 1 whether or not the landmarks are normalised.
    EXPECT_NEAR(sumL, 0.0, 1e-4);
    EXPECT_NEAR(squaresL, 1.0, 1e-4);
  }
  // A uniform image has no variation to scale to length 1; the result must be zeros, not NaN.
  imageL.fill(77);
  projectorL.project(imageL, graphL, vecL);
  for (int32 i = 0; i < vecL.sizeE; ++i) ASSERT_EQ(vecL.dataE[i], 0.0f);
  evcTestRoundTrip(projectorL);
  // Version 1.00: the affine map under "alt =" becomes the vector map.
  ets_FloatAlt altL;
  const std::string oldL = "vfs_ImageProjector 1.00\nalt = " + tarselObjectBytes(altL, esm_IO_ASCII) +
                           "\nwidth = 32\nheight = 16\ngraph = " +
                           tarselObjectBytes(graphL, esm_IO_ASCII) + "\n";
  vfs_ImageProjector readL;
  // The 1.00 text has no entry for this flag, so it is set beforehand to show that reading leaves
  // it true.
  readL.normalizeLandmarksE = true;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, oldL, esm_IO_ASCII); }),
            "(nothing thrown)")
      << oldL;
  EXPECT_EQ(readL.widthE, 32);
  ASSERT_FALSE(readL.vectorMapE.empty());
  EXPECT_STREQ(readL.vectorMapE.ptrE->classId().nameE, "ets_FloatAlt");
  EXPECT_TRUE(readL.normalizeLandmarksE);
  vfs_ImageProjector hugeL;
  // 1 << 20 is 1048576, which by itself exceeds the limit of 4096; the assignment must refuse it.
  hugeL.widthE = 1 << 20;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { readL = hugeL; }).find("image size 1048576 x 64 beyond 4096"),
            std::string::npos);
  // A side of 0 is taken: the pixel vector is empty.
  vfs_ImageProjector flatL;
  flatL.widthE = 0;
  readL = flatL;
  EXPECT_EQ(readL.widthE, 0);
}
