/*
 * Checks the feature query through its replaceable pointer, including unknown feature numbers and
 * a denying replacement.
 */
#include "morva/audio_processing/utility/cpu_features.h"

#include "gtest/gtest.h"

namespace {

int DenyAll(int) { return 0; }

TEST(CpuFeatures, QueryAndReplacement) {
#if defined(__x86_64__)
  EXPECT_EQ(1, Morva_GetCpuFeature.load()(kSSE2));  // part of the 64-bit ISA
#endif
  const int sse3 = Morva_GetCpuFeature.load()(kSSE3);
  EXPECT_TRUE(sse3 == 0 || sse3 == 1);
  EXPECT_EQ(0, Morva_GetCpuFeature.load()(2));
  EXPECT_EQ(0, Morva_GetCpuFeature.load()(-1));
  Morva_GetCpuFeature = &DenyAll;
  EXPECT_EQ(0, Morva_GetCpuFeature.load()(kSSE2));
  // The pointer is process-wide, so the real query is put back for later tests.
  Morva_GetCpuFeature = &Morva_QueryCpuFeature;
}

}  // namespace
