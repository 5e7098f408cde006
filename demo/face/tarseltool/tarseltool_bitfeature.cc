/*
 * Packs a grey image into 32-bit words and unpacks them again as a black and white image, or
 * evaluates stored features on words read from a text file. The entry function matches the command
 * name and argument count, and the chosen command parses its own arguments. Malformed numbers,
 * wrong model classes and mismatched counts end in a thrown ert_Error, while 2 is returned only
 * when no command form matches.
 */
#include "demo/face/tarseltool/tarseltool_bitfeature.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitimage.h"
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"

namespace {

// Accepts a complete decimal number only: "12x" fails because parsing stops at 'x', and an empty
// text fails because nothing was consumed. errno is cleared first since strtol sets it on overflow
// but never resets it.
int32 bitToolInt(const char* textA) {
  char* endL = nullptr;
  errno = 0;
  const long valueL = std::strtol(textA, &endL, 10);
  if (errno != 0 || endL == textA || *endL != '\0' || valueL < INT32_MIN || valueL > INT32_MAX) {
    throw ert_Error("tarseltool: '%s' is not an integer", textA);
  }
  return static_cast<int32>(valueL);
}

int bitToolImage(char** argv) {
  const eim_ByteImage imageL = tarselLoadImage(argv[1]);
  const vbf_BitParam paramL(bitToolInt(argv[2]), bitToolInt(argv[3]));
  const int32 bwL = bitToolInt(argv[4]);
  const int32 bhL = bitToolInt(argv[5]);
  vbf_BitImageBuilder builderL;
  eim_IntImage bitsL;
  const vbf_BitImageSize sizeL = builderL.build(imageL, paramL, bwL, bhL, "tarseltool bitimage",
                                                " image is too small", bitsL);
  eim_ByteImage outL(sizeL.widthE, sizeL.heightE);
  for (int32 y = 0; y < sizeL.heightE; ++y) {
    // One row of words covers 32 image rows, with the image row selecting the bit: y = 37 reads
    // word row 1, bit 5.
    const int32* wordsL = bitsL.dataE + static_cast<int64>(y >> 5) * bitsL.widthE;
    for (int32 x = 0; x < sizeL.widthE; ++x) {
      outL.row(y)[x] = ((static_cast<uint32>(wordsL[x]) >> (y & 31)) & 1u) ? 255 : 0;
    }
  }
  tarselSaveImage(outL, argv[6]);
  return 0;
}

std::vector<std::vector<uint32>> bitToolWords(const char* fileA) {
  std::ifstream inL(fileA);
  if (!inL) throw ert_Error("tarseltool: cannot open '%s'", fileA);
  std::vector<std::vector<uint32>> linesL;
  std::string lineL;
  while (std::getline(inL, lineL)) {
    std::istringstream wordsL(lineL);
    std::vector<uint32> rowL;
    std::string wordL;
    while (wordsL >> wordL) {
      char* endL = nullptr;
      errno = 0;
      // Base 0 also reads a leading 0 as octal, so "010" is 8. strtoull would wrap a negative
      // number into a large positive one, hence the separate test for '-'.
      const unsigned long long valueL = std::strtoull(wordL.c_str(), &endL, 0);
      if (errno != 0 || *endL != '\0' || wordL[0] == '-' || valueL > 0xFFFFFFFFull) {
        throw ert_Error("tarseltool: line %zu of '%s': '%s' is not a 32-bit word", linesL.size() + 1, fileA,
                        wordL.c_str());
      }
      rowL.push_back(static_cast<uint32>(valueL));
    }
    // A blank line is kept as an empty row, so that line i still pairs with feature i.
    linesL.push_back(rowL);
  }
  return linesL;
}

const vbf_Feature& bitToolFeature(const ebs_Object* objectA) {
  const auto* featureL = dynamic_cast<const vbf_Feature*>(objectA);
  if (featureL == nullptr) {
    throw ert_Error("tarseltool: the model holds an object of class '%s', not a bit feature",
                    objectA == nullptr ? "(none)" : objectA->classId().nameE);
  }
  return *featureL;
}

int bitToolEval(char** argv) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(argv[2], esm_IO_AUTO);
  const ebs_ObjectPtr modelL = ebs_readStoredObject(*streamL);
  // These pointers borrow from modelL, which has to outlive them.
  std::vector<const vbf_Feature*> featuresL;
  if (const auto* collectionL = dynamic_cast<const ebs_ObjectCollection*>(modelL.get())) {
    for (int32 i = 0; i < collectionL->size(); ++i) featuresL.push_back(&bitToolFeature((*collectionL)[i]));
  } else {
    featuresL.push_back(&bitToolFeature(modelL.get()));
  }
  const std::vector<std::vector<uint32>> linesL = bitToolWords(argv[3]);
  // A single feature serves any number of lines; otherwise 3 features need exactly 3 lines.
  if (featuresL.size() != 1 && featuresL.size() != linesL.size()) {
    throw ert_Error("tarseltool: %zu features for %zu lines of words", featuresL.size(), linesL.size());
  }
  for (size_t i = 0; i < linesL.size(); ++i) {
    const vbf_Feature& featureL = *featuresL[featuresL.size() == 1 ? 0 : i];
    // activity() receives a bare pointer without a length, so the word count has to be checked
    // before the call.
    if (linesL[i].size() < static_cast<size_t>(featureL.patchWidth())) {
      throw ert_Error("tarseltool: line %zu holds %zu words, the feature reads %i", i + 1, linesL[i].size(),
                      featureL.patchWidth());
    }
    std::printf("%.9g\n", static_cast<double>(featureL.activity(linesL[i].data())));
  }
  return 0;
}

}  // namespace

int tarselRunBitFeature(int argc, char** argv) {
  if (std::strcmp(argv[0], "bitimage") == 0 && argc == 7) return bitToolImage(argv);
  if (std::strcmp(argv[0], "bitfeature") == 0 && argc == 4 && std::strcmp(argv[1], "eval") == 0) {
    return bitToolEval(argv);
  }
  return 2;
}
