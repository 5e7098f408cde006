// Test support of the bit features: every variant's activity computed pixel
// by pixel from its definition (no lane sums, no word tricks), and features
// of every variant filled with random contents that fit their patch.
#ifndef TARSEL_BITFEATURE_TESTING_VBF_REFERENCEFEATURES_H_
#define TARSEL_BITFEATURE_TESTING_VBF_REFERENCEFEATURES_H_

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_iotype.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"

// The class ids of the 26 variants, in the order of the class table.
const std::vector<uint32>& vbfVariantIds();

// The activity of |featureA| (one of the variants) on the patch words
// |wordsA|, pixel by pixel.
float vbfReferenceActivity(const vbf_Feature& featureA, const uint32* wordsA);

// A variant of class |classIdA| for a patch of |widthA| x |heightA| (within
// the variant's limits) with random patterns, offsets, weights and tables
// drawn from |rngA|, and an activity factor of 1, -1 or 0.25.
ebs_ObjectPtr vbfRandomVariant(uint32 classIdA, int32 widthA, int32 heightA, std::mt19937& rngA);

// The smallest patch height of a variant (windows need their rows) and
// the largest patch width (the 6x6 blocks have at most six groups).
int32 vbfMinPatchHeight(uint32 classIdA);
int32 vbfMaxPatchWidth(uint32 classIdA);

// The stored form of |objectA| in |typeA| (text or binary), and reading it
// back into |objectA|.
std::string vbfWriteForm(const ebs_Object& objectA, esm_IOType typeA);
void vbfReadForm(ebs_Object& objectA, const std::string& formA, esm_IOType typeA);

// |countA| random patch words; |kindA| 0, 1 or 2 gives about half, a
// quarter or three quarters of the bits set.
std::vector<uint32> vbfRandomWords(int32 countA, int32 kindA, std::mt19937& rngA);

// A |widthA| x |heightA| image of uniformly random grey values.
eim_ByteImage vbfNoiseImage(int32 widthA, int32 heightA, uint32 seedA);

// The text of the ert_Error that |callA| throws; empty when it returns.
std::string vbfErrorText(const std::function<void()>& callA);

#endif  // TARSEL_BITFEATURE_TESTING_VBF_REFERENCEFEATURES_H_
