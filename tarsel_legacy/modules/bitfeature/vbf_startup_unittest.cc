// The bit-feature library's factory, its registration and the detector
// bases.
#include "tarsel_legacy/modules/bitfeature/vbf_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"
#include "tarsel_legacy/modules/bitfeature/vbf_detector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localdetector.h"

namespace {

// Returns the refusal text for an id, or an empty string when creation succeeds. The pointer
// adopts the new object, which is thereby released on return. The round-trip test also uses the
// empty result to find out which classes can be created.
std::string vbfStartupTestError(uint32 idA) {
  try {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(vbf_create(idA));
  } catch (const ert_Error& errorA) {
    return errorA.text();
  }
  return "";
}

// A detector that replaces none of the bit-feature process operations.
class vbfStartupTestDetector : public vbf_Detector {
 public:
  int32 patchWidth() const override { return 24; }
  int32 patchHeight() const override { return 24; }
  using vde_Detector::templateGraph;
  // The using-declaration above keeps the other templateGraph overloads visible, which this
  // override would otherwise hide.
  const egp_SpatialGraph& templateGraph() const override { return graphE; }
  egp_SpatialGraph graphE;
};

}  // namespace

TEST(VbfStartup, FactoryCreatesRefusesAndNames) {
  ebs_ObjectPtr paramL;
  paramL.adoptNew(vbf_create(0x416004));
  // A default-constructed parameter has to equal the one built from 1 and 0.
  EXPECT_TRUE(*paramL == vbf_BitParam(1, 0));
  for (uint32 idL : vbfVariantIds()) {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(vbf_create(idL));
    ASSERT_NE(ptrL.get(), nullptr);
    EXPECT_EQ(ptrL->classId().idE, idL);
    // The reference cast throws std::bad_cast if a variant is not a bit feature. Width 0 shows
    // that a new variant starts without a patch.
    EXPECT_EQ(dynamic_cast<const vbf_Feature&>(*ptrL).patchWidth(), 0);
  }
  // The scanners, composite features and the scan detector.
  for (uint32 idL : {0x416001u, 0x416003u, 0x416006u, 0x416007u, 0x416008u, 0x416012u, 0x416013u, 0x416025u,
                     0x416026u}) {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(vbf_create(idL));
    ASSERT_NE(ptrL.get(), nullptr);
    EXPECT_EQ(ptrL->classId().idE, idL);
  }
  // The whole text is compared here, signature included; the two other bases are checked for the
  // class name and reason.
  EXPECT_EQ(vbfStartupTestError(0x416002),
            "ert_Error ebs_Object* vbf_create( uint32 classIdA ): creation of class 'vbf_Feature' is disabled "
            "or not implemented");
  EXPECT_NE(vbfStartupTestError(0x416005).find("'vbf_Detector' is disabled"), std::string::npos);
  EXPECT_NE(vbfStartupTestError(0x416024).find("'vbf_LocalDetector' is disabled"), std::string::npos);
  // 0x416028 is one past the last case, 0x416027, and is 4284456 in decimal, the number the
  // message must show.
  EXPECT_EQ(vbfStartupTestError(0x416028),
            "ert_Error ebs_Object* vbf_create( uint32 classIdA ): cannot create class of type number "
            "'4284456' class is not registred");
}

TEST(VbfStartup, RegistersOnce) {
  vbf_init();
  // vbf_init has already registered the library, so this direct call is the duplicate under test.
  vbf_register();
  int32 countL = 0;
  // The library type is the class id without its low 12 bits: 0x416008 belongs to 0x416.
  for (int32 i = 0; i < ebs_registeredLibCount(); ++i) countL += ebs_registeredLib(i).typeE == 0x416 ? 1 : 0;
  EXPECT_EQ(countL, 1);
}

TEST(VbfStartup, DetectorBasesThrowUntilReplaced) {
  vbfStartupTestDetector detectorL;
  eim_ByteImage imageL(8, 8);
  ets_Float3DVecArr ulsL;
  ets_Float3DVecArr outL;
  ebs_FloatArr actL;
  try {
    // The three-argument overload; the four-argument one below has its own signature in its
    // message, so both are checked.
    detectorL.process(imageL, ulsL, actL);
    ADD_FAILURE();
  } catch (const ert_Error& errorA) {
    EXPECT_EQ(std::string(errorA.text()),
              "ert_Error int32 vbf_Detector::process( const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA, "
              "ebs_FloatArr& actArrA ) const:\nFunction is not implemented in vbf_Detector");
  }
  try {
    detectorL.process(imageL, ulsL, outL, actL);
    ADD_FAILURE();
  } catch (const ert_Error& errorA) {
    EXPECT_NE(std::string(errorA.text()).find("inUlsArrA, ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& "
                                              "outActArrA ) const:\nFunction is not implemented in vbf_Detector"),
              std::string::npos);
  }
  // The cast selects the assignment from ebs_Object, which the implicitly declared assignment of
  // the test class would otherwise hide. A source of an unrelated class must be refused.
  EXPECT_THROW(static_cast<ebs_Object&>(detectorL) = vbf_BitParam(), ert_Error);
}

TEST(VbfStartup, EveryCreatableClassRoundTrips) {
  const std::vector<uint32>& variantsL = vbfVariantIds();
  int32 createdL = 0;
  for (int32 indexL = 0; indexL < vbf_classCount; ++indexL) {
    const uint32 idL = vbf_classIdArr[indexL].idE;
    // Classes the factory refuses are skipped without a failure here; the count at the end catches
    // a class that drops out by mistake.
    if (!vbfStartupTestError(idL).empty()) continue;
    ebs_ObjectPtr objectL;
    if (std::find(variantsL.begin(), variantsL.end(), idL) != variantsL.end()) {
      // Seeding with the class id gives each variant its own data, repeatable from run to run.
      std::mt19937 rngL(idL);
      // Variants are filled with random data because a default one has patch width 0 and would
      // exercise little of the form. The other classes are tested in their default state.
      objectL = vbfRandomVariant(idL, 16, 24, rngL);
    } else {
      objectL.adoptNew(vbf_create(idL));
    }
    ++createdL;
    const std::string textL = vbfWriteForm(*objectL, esm_IO_ASCII);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      ebs_ObjectPtr readL;
      // A fresh object is read into for each stream type, so nothing left from the ASCII pass can
      // hide a field missing from the binary one.
      readL.adoptNew(vbf_create(idL));
      const std::string errorL = vbfErrorText([&] { vbfReadForm(*readL, vbfWriteForm(*objectL, typeL), typeL); });
      EXPECT_EQ(errorL, "") << vbf_classIdArr[indexL].nameE << " " << typeL;
      // Both results are written back as ASCII, so the binary path is measured against the same
      // reference text.
      EXPECT_EQ(vbfWriteForm(*readL, esm_IO_ASCII), textL) << vbf_classIdArr[indexL].nameE << " " << typeL;
    }
  }
  // Every class of the table but the placeholder and the three bases.
  EXPECT_EQ(createdL, vbf_classCount - 4);
}
