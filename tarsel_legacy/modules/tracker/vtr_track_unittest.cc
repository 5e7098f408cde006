/*
 * Checks what the tracker base classes do on their own: the errors of a track that overrides
 * nothing, and the assignment, comparison and weighted form of the scalar filter. Two minimal
 * subclasses stand between the tests and the bases, adding just enough to create objects.
 */
#include "tarsel_legacy/modules/tracker/vtr_track.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/tracker/vtr_filter.h"
#include "tarsel_legacy/modules/tracker/vtr_flow.h"
#include "tarsel_legacy/modules/tracker/vtr_scalarfilter.h"

namespace {

// A track that overrides nothing; it reports the class id of the base's
// neighbour so that the message names a class of its own.
class TrackBaseBare : public vtr_Track {
 public:
  // The name stored in this entry is vtr_StdTrack, which is why the expected messages end with it.
  const ebs_ClassId& classId() const override { return vtr_classIdArr[0x0E]; }
};

// A scalar filter with only the unweighted form: a running mean.
class TrackBaseMean : public vtr_ScalarFilter {
 public:
  void reset() override { sumE = countE = 0.0; }
  using vtr_ScalarFilter::process;
  // Overriding one form would hide the weighted one, which the using line keeps visible. The count
  // is raised before the division, so the first value after a reset is its own mean; the time has
  // no influence.
  float process(double, float valueA) override {
    sumE += valueA;
    countE += 1.0;
    return static_cast<float>(sumE / countE);
  }
  float predict(double) const override { return static_cast<float>(sumE / countE); }
  double sumE = 0.0, countE = 0.0;
};

TEST(TrackerBasesTest, BareTrackNamesItsClassInEveryOperation) {
  TrackBaseBare trackL;
  const eim_ByteImage imageL(4, 4);
  const egp_SpatialGraph graphL;
  struct Case {
    const char* signature;
    std::function<void()> call;
  };
  // Each text must match the one in the base character for character, since the whole message is
  // compared and not just a part.
  const Case cases[] = {
      {"const egp_SpatialGraph& vtr_Track::graph() const", [&] { trackL.graph(); }},
      {"float vtr_Track::confidence() const", [&] { trackL.confidence(); }},
      {"int32 vtr_Track::trackId() const", [&] { trackL.trackId(); }},
      {"vde_TrackInfo vtr_Track::trackInfo() const", [&] { trackL.trackInfo(); }},
      {"void vtr_Track::quality( float qualityA )", [&] { trackL.quality(0.5f); }},
      {"void vtr_Track::smoothness( float smoothnessA )", [&] { trackL.smoothness(0.5f); }},
      {"void vtr_Track::init( vde_Detector* detectorPtrA, const eim_Image& imageA, const "
       "egp_SpatialGraph& graphA, float confidenceA, double timeA, int32 idA )",
       [&] { trackL.init(nullptr, imageL, graphL, 1.0f, 0.0, 0); }},
      {"float vtr_Track::process( const eim_Image& imageA, double timeA )",
       [&] { trackL.process(imageL, 0.0); }},
      {"void vtr_Track::inject( const eim_Image& imageA, const egp_SpatialGraph& graphA, float "
       "confidenceA, double timeA )",
       [&] { trackL.inject(imageL, graphL, 1.0f, 0.0); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string("ert_Error ") + c.signature + ":\nfunction is not implemented in vtr_StdTrack",
              tarselThrownText<ert_Error>(c.call));
  }
}

TEST(TrackerBasesTest, AssignmentChecksTheClassAndWeightedProcessDropsTheWeight) {
  TrackBaseMean meanL, otherL;
  ebs_Object& objectL = meanL;
  // The cast selects the assignment from a general object, the one that checks the class at run
  // time.
  objectL = static_cast<const ebs_Object&>(otherL);
  objectL = static_cast<const ebs_Object&>(meanL);
  EXPECT_TRUE(objectL == otherL);
  const eim_ByteImage imageL(2, 2);
  // An image is no scalar filter, so the comparison answers false, whereas the assignment below
  // throws.
  EXPECT_FALSE(objectL == imageL);
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { objectL = static_cast<const ebs_Object&>(imageL); }),
              ::testing::HasSubstr("ebs_Object& vtr_ScalarFilter::operator=( const ebs_Object& "
                                   "objectA ) : cannot convert class 'eim_ByteImage&' into "
                                   "'vtr_ScalarFilter&'"));
  TrackBaseMean plainL;
  // The means are 2, (2 + 4) / 2 = 3 and (2 + 4 + 9) / 3 = 5. The weights 9, 0 and -1 would give
  // other results if they counted, so equal answers show that the base passes on time and value
  // alone.
  for (const auto& [t, v, w] : {std::tuple{0.0, 2.0f, 9.0f}, {1.0, 4.0f, 0.0f}, {2.0, 9.0f, -1.0f}}) {
    EXPECT_EQ(plainL.process(t, v), meanL.process(t, v, w));
  }
}

}  // namespace
