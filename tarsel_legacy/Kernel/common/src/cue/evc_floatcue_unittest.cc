/*
 * Checks the float, id, external, object and compact cues together with the relators that compare
 * them. The first two tests build small cues whose similarities can be worked out by hand, then go
 * through wrapping, external arrays and the error texts. The third pins the stored ASCII forms,
 * and the last compares the similarity mappings and the array relators. Each test calls evc_init
 * before it builds a cue. Error cases match the message text, so rewording a message in the
 * library breaks these tests.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_arrrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcuerelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollectionrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_dispsimrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_extcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_extrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_objectcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Reads the user data as a float and ignores both cue arrays, so the result shows that the
// function and its user pointer were used. The pointer must refer to a live float during the call.
float simpleCuesDoubleIt(void* userA, const uint32*, const uint32*) {
  return *static_cast<float*>(userA) * 2.0f;
}

}  // namespace

TEST(EvcSimpleCuesTest, FloatCueSimilarity) {
  evc_init();
  // Dot product equal to the mean center: 0.5.
  const evc_FloatCue aL = evcTestFloatCue({0.6f, 0.8f}, 0.5f);
  // The dot product is 0.6 * 0.5 + 0.8 * 0.25 = 0.3 + 0.2 = 0.5. Both centers are 0.5, so the
  // sigmoid sits at its midpoint.
  const evc_FloatCue bL = evcTestFloatCue({0.5f, 0.25f}, 0.5f);
  EXPECT_FLOAT_EQ(aL.sim(bL), 0.5f);
  // Different lengths: the dot over the shorter length divided by the
  // longer vector's norm over it.
  const evc_FloatCue longL = evcTestFloatCue({3.0f, 4.0f, 100.0f}, 0.0f, 1.0f);
  const evc_FloatCue shortL = evcTestFloatCue({1.0f, 1.0f}, 0.0f, 1.0f);
  // Only two elements are shared: the dot is 3 + 4 = 7 and the norm of (3, 4) is 5, so the 100
  // plays no part. Center 0 and factor 1 leave 7 / 5 unchanged as the sigmoid's argument.
  EXPECT_FLOAT_EQ(shortL.sim(longL), evc_sigmoid(7.0f / 5.0f));
  // The only nonzero element lies beyond the shared length, so the norm there is 0. The result is
  // then exactly 0, not the sigmoid of a division by zero.
  const evc_FloatCue zeroL = evcTestFloatCue({0.0f, 0.0f, 1.0f}, 0.0f, 1.0f);
  EXPECT_EQ(shortL.sim(zeroL), 0.0f);
  ets_FloatVec productL;
  // The vector form multiplies element by element over the shorter length: {3 * 1, 4 * 1}.
  longL.vec(shortL, productL);
  ASSERT_EQ(productL.sizeE, 2);
  EXPECT_EQ(productL.dataE[1], 4.0f);
  // The copy has the same values as the first cue, so only the format id can cause the rejection.
  evc_FloatCue otherFormatL = aL;
  otherFormatL.formatIdE = 2;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { aL.vec(otherFormatL, productL); }),
            "ert_Error void evc_FloatCue::vec( const evc_Cue& cueA, ets_FloatVec& vecA ) "
            "const:\nCues have incompatible formats");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              // The cast selects the overload that takes any object and checks its class at run
              // time.
              evc_FloatCue targetL;
              targetL = static_cast<const ebs_Object&>(evc_CompactCue());
            }),
            "ert_Error ebs_Object& evc_FloatCue::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'evc_CompactCue&' into 'evc_FloatCue&'");
}

TEST(EvcSimpleCuesTest, IdObjectAndExternalCues) {
  evc_init();
  const evc_FloatCue aL = evcTestFloatCue({0.6f, 0.8f});
  evc_IdCue idL;
  idL.idE = 9;
  // A new id cue wraps nothing, so a comparison has no cue to forward to.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { idL.sim(aL); }).find("no cue is wrapped"),
            std::string::npos);
  // Any other cue becomes the wrapped cue; the id stays.
  static_cast<ebs_Object&>(idL) = aL;
  EXPECT_EQ(idL.idE, 9);
  EXPECT_FLOAT_EQ(idL.sim(aL), aL.sim(aL));
  // The format id comes from the wrapped float cue; the id 9 has no influence on it.
  EXPECT_EQ(idL.formatId(), 0);
  evc_IdCue copyL;
  copyL = static_cast<const ebs_Object&>(idL);
  EXPECT_EQ(copyL.idE, 9);
  // The copy holds a wrapped object of its own and does not share the source's.
  EXPECT_NE(copyL.cueCollectionRefE.ptrE.get(), idL.cueCollectionRefE.ptrE.get());
  // An integer object is neither an id cue nor any other cue, so it can be neither copied nor
  // wrapped.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              copyL = static_cast<const ebs_Object&>(ebs_IntObj());
            }).find("cannot convert class 'ebs_IntObj&' into 'evc_IdCue&'"),
            std::string::npos);

  evc_CompactCue compactL;
  compactL.create(aL, 8);
  // The buffer gets its length from the cue itself. Both external cues then use the same words, so
  // their similarity must match that of the compact cue with itself.
  std::vector<uint32> wordsL(static_cast<size_t>(compactL.exportArrSize()));
  compactL.exportArr(wordsL.data(), static_cast<int32>(wordsL.size()));
  evc_ExtCue ext1L;
  evc_ExtCue ext2L;
  ext1L.array(wordsL.data());
  ext2L.array(wordsL.data());
  EXPECT_NEAR(ext1L.sim(ext2L), compactL.sim(compactL), 1e-5);
  EXPECT_EQ(ext1L.formatId(), -1);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { ext1L.sim(aL); }).find("must be evc_ExtCue"),
            std::string::npos);

  // The external relator: the function, else the relator, else the cues.
  evc_ExtRelator relatorL;
  EXPECT_NEAR(relatorL.sim(ext1L, ext2L), compactL.sim(compactL), 1e-5);
  EXPECT_FALSE(relatorL.hasImageStamp());
  // With no relator set the stamp is 0 whatever cue is passed. Once a relator is set below, the
  // same call checks the cue's class and throws.
  EXPECT_EQ(relatorL.imageStamp(aL), 0u);
  evc_CompactCueRelator rawL;
  // The raw mapping differs from the default one, so a match below shows that the assigned relator
  // did the comparison.
  rawL.simMapE = evc_SM_RAW_SIM;
  relatorL.relatorE = &rawL;
  EXPECT_NEAR(relatorL.sim(ext1L, ext2L), rawL.sim(compactL, compactL), 1e-5);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { relatorL.imageStamp(aL); })
                .find("uint32 evc_ExtRelator::imageStamp( const evc_Cue& cueA ) const:\n cueA "
                      "is 'evc_FloatCue' but must be evc_ExtCue"),
            std::string::npos);
  float userL = 0.125f;
  // The relator is still set here, so this also shows that the function takes precedence. 0.125 *
  // 2 = 0.25 is exact in binary, which allows an exact comparison.
  relatorL.simFPtrE = simpleCuesDoubleIt;
  relatorL.userDataE = &userL;
  EXPECT_EQ(relatorL.sim(ext1L, ext2L), 0.25f);

  evc_ObjectCue objectL;
  objectL.objRefE.assign(ebs_IntObj());
  EXPECT_EQ(objectL.formatId(), -1);
  EXPECT_FALSE(objectL.createTrafo(0));

  evcTestRoundTrip(aL);
  evcTestRoundTrip(compactL);
  // The id cue and the object cue carry nested objects, so their round trips also cover the stored
  // object reference.
  evcTestRoundTrip(idL);
  evcTestRoundTrip(objectL);
  evcTestRoundTrip(ext1L);
  evcTestRoundTrip(rawL);
  evcTestRoundTrip(relatorL);
  evcTestRoundTrip(evc_ArrRelator());
  evcTestRoundTrip(evc_DispSimRelator());
  evcTestRoundTrip(evc_CueCollectionRelator());
  evcTestRoundTrip(evc_Relator());
}

TEST(EvcSimpleCuesTest, StoredFormsAndOlderVersions) {
  evc_init();
  const evc_FloatCue aL = evcTestFloatCue({0.5f, -1.0f}, 0.25f, 3.0f);
  // Pins the field names, their order and the version, since stored files depend on this exact
  // text.
  EXPECT_EQ(tarselObjectBytes(aL, esm_IO_ASCII),
            "evc_FloatCue 1.02\nvec = " + tarselValueBytes(aL.vecE, esm_IO_ASCII) +
                "\nformat id = 0\nfermi center = 0.25\nfermi factor = 3\n");
  // A 1.00 file holds only the vector; the other fields keep the defaults.
  evc_FloatCue oldL;
  tarselReadValue(oldL, "evc_FloatCue 1.00 vec = " + tarselValueBytes(aL.vecE, esm_IO_ASCII),
                  esm_IO_ASCII);
  EXPECT_EQ(oldL.vecE.sizeE, 2);
  // The default factor 20 remains, not the 3 of the cue whose vector was read.
  EXPECT_EQ(oldL.fermiFactorE, 20.0f);
  // Version 1.03 is held as 103 and exceeds the class's 102, so reading is refused although the
  // text holds no vector.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(oldL, "evc_FloatCue 1.03 vec = ", esm_IO_ASCII);
            }).find("version number '103' of stream data is newer than version number '102' of class"),
            std::string::npos);
  evc_CompactCueRelator relatorL;
  // The mapping is stored by its enumerator name, and a new relator starts with the standard Fermi
  // mapping.
  EXPECT_EQ(tarselObjectBytes(relatorL, esm_IO_ASCII),
            "evc_CompactCueRelator 1.00\nsim map = evc_SM_STD_FERMI_SIM\n");
  tarselReadValue(relatorL, "evc_CompactCueRelator 1.00 sim map = evc_SM_SOFT_FERMI_SIM\n",
                  esm_IO_ASCII);
  EXPECT_EQ(relatorL.simMapE, evc_SM_SOFT_FERMI_SIM);
  // Only full enumerator names are accepted; a shortened one is an error and not a fallback to the
  // default.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(relatorL, "evc_CompactCueRelator 1.00 sim map = SOFT\n",
                              esm_IO_ASCII);
            }).find("could not parse 'SOFT'"),
            std::string::npos);
  // A stored compact cue whose data array is too short for its elements.
  evc_CompactCue compactL;
  compactL.create(aL, 16);
  std::string textL = tarselObjectBytes(compactL, esm_IO_ASCII);
  const size_t sizeAtL = textL.find("size =     2");
  ASSERT_NE(sizeAtL, std::string::npos);
  // The 12 characters of the size field are replaced by 12 others, so only the count changes: it
  // claims 9 elements where data for 2 follows.
  textL.replace(sizeAtL, 12, "size =     9");
  evc_CompactCue backL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(backL, textL, esm_IO_ASCII);
            }).find("Corrupt data"),
            std::string::npos);
  // The failed read must leave the target as empty as it was.
  EXPECT_EQ(backL.sizeE, 0);
}

TEST(EvcSimpleCuesTest, Relators) {
  evc_init();
  // 0.36 + 0.64 = 1, so this vector has unit length and its dot products with itself and its
  // opposite are 1 and -1, the two extremes.
  evc_FloatCue unitL = evcTestFloatCue({0.6f, 0.8f, 0.0f, 0.0f});
  evc_FloatCue oppositeL = evcTestFloatCue({-0.6f, -0.8f, 0.0f, 0.0f});
  evc_CompactCue c1L;
  evc_CompactCue c2L;
  c1L.create(unitL, 16);
  c2L.create(oppositeL, 16);
  evc_CompactCueRelator relatorL;
  relatorL.simMapE = evc_SM_RAW_SIM;
  EXPECT_NEAR(relatorL.sim(c1L, c1L), 1.0f, 1e-3);
  EXPECT_NEAR(relatorL.sim(c1L, c2L), 0.0f, 1e-4);
  relatorL.simMapE = evc_SM_SOFT_FERMI_SIM;
  // Even at both extremes the soft mapping must stay strictly between 0 and 1.
  for (const evc_CompactCue* otherL : {&c1L, &c2L}) {
    const float simL = relatorL.sim(c1L, *otherL);
    EXPECT_GT(simL, 0.0f);
    EXPECT_LT(simL, 1.0f);
  }
  relatorL.simMapE = evc_SM_STD_FERMI_SIM;
  EXPECT_FLOAT_EQ(relatorL.sim(c1L, c1L), c1L.sim(c1L));
  // Each argument position has its own error: a wrong first cue is named by the relator, a wrong
  // second one is reported as not comparable.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              relatorL.sim(unitL, c1L);
            }).find("cue1A is 'evc_FloatCue' but must be evc_CompactCue"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              relatorL.sim(c1L, unitL);
            }).find("cannot compare with evc_FloatCue"),
            std::string::npos);

  // The base relator uses the cues' own operations; the displacement
  // relator its own disp.
  const evc_Relator baseL;
  EXPECT_FLOAT_EQ(baseL.sim(unitL, unitL), unitL.sim(unitL));
  EXPECT_TRUE(baseL.isCue1Class(evc_CompactCue::staticClassId()));
  EXPECT_FALSE(baseL.isCue2Class(ebs_IntObj::staticClassId()));
  const evc_DispSimRelator dispL;
  evc_CueArr arrL;
  EXPECT_EQ(dispL.sim(arrL, arrL), 0.0f);
  arrL.append(unitL);
  // Float cues offer no displacement, so the relator's error comes from a missing operation and
  // not from a bad class.
  EXPECT_NE(tarselThrownText<ert_NotImplementedError>([&] {
              dispL.sim(unitL, unitL);
            }).find("cannot compute disparity"),
            std::string::npos);

  evc_CueCollectionRelator collectionL;
  ebs_FloatArr simArrL;
  // An empty cue array must give an empty result array, not an error.
  collectionL.simArr(unitL, evc_CueArr(), simArrL);
  EXPECT_EQ(simArrL.sizeE, 0);
  arrL.append(oppositeL);
  collectionL.simArr(unitL, arrL, 3, simArrL);
  ASSERT_EQ(simArrL.sizeE, 2);
  // The array now holds the unit cue at index 0 and its opposite at index 1, so results follow the
  // order of the cues.
  EXPECT_FLOAT_EQ(simArrL.dataE[1], unitL.sim(oppositeL));
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { collectionL.simArrIgnoreId(); }),
            "ert_NotImplementedError ebs_FloatArr& evc_CueCollectionRelator::simArrIgnoreId(): "
            "not available in evc_CueCollectionRelator");
  const evc_ArrRelator arrRelatorL;
  arrRelatorL.sim(unitL, arrL.arrE, simArrL);
  ASSERT_EQ(simArrL.sizeE, 2);
  EXPECT_FLOAT_EQ(simArrL.dataE[0], unitL.sim(unitL));
  EXPECT_TRUE(arrRelatorL == evc_ArrRelator());
  // Relators of different classes are unequal even when neither has been given any settings.
  EXPECT_FALSE(arrRelatorL == evc_Relator());
}
