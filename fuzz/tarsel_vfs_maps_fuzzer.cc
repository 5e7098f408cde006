// A stored feature-space object in the text form, read and then used: a
// vector map maps inputs of several lengths (also into its own input), a
// scalar map scores them, a normer normalises score arrays, an image
// projector projects a small image with its own graph.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/tarsel_model_ops.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/featurespace/vfs_imageprojector.h"
#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

namespace {

// Inputs of 0 to 16 elements, the values a ramp around 0.
ets_FloatVec vfsFuzzInput(int32 sizeA) {
  ets_FloatVec vecL;
  vecL.size(sizeA);
  for (int32 i = 0; i < sizeA; ++i) vecL.dataE[i] = 0.25f * static_cast<float>(i % 7) - 0.6f;
  return vecL;
}

void vfsFuzzUse(const ebs_Object& objectA) {
  for (int32 sizeL = 0; sizeL <= 16; ++sizeL) {
    const ets_FloatVec inL = vfsFuzzInput(sizeL);
    try {
      if (const auto* mapL = dynamic_cast<const ets_VectorMap*>(&objectA)) {
        ets_FloatVec outL;
        mapL->map(inL, outL);
        mapL->map(inL, outL);  // warm: the remembered size
        ets_FloatVec sameL = inL;
        mapL->map(sameL, sameL);
      } else if (const auto* scalarL = dynamic_cast<const ets_ScalarMap*>(&objectA)) {
        scalarL->map(inL);
      } else if (const auto* normerL = dynamic_cast<const vfs_SimNormer*>(&objectA)) {
        ebs_FloatArr scoresL = inL;
        normerL->norm(scoresL);
      }
    } catch (const ert_Error&) {
    }
  }
  if (const auto* projectorL = dynamic_cast<const vfs_ImageProjector*>(&objectA)) {
    if (static_cast<int64>(projectorL->widthE) * projectorL->heightE > 256 * 256) return;
    eim_ByteImage imageL(48, 40);
    for (int32 y = 0; y < 40; ++y) {
      for (int32 x = 0; x < 48; ++x) imageL.row(y)[x] = static_cast<uint8>(x * 5 + y * 3);
    }
    try {
      ets_FloatVec vecL;
      projectorL->project(imageL, projectorL->graphE, vecL);
    } catch (const ert_Error&) {
    }
  }
}

// The run moves into an empty folder of its own at the first input (file
// names in the input resolve there), so the corpus folders and artifact
// paths named relative to the start folder are made absolute first.
std::vector<std::string>& vfsFuzzPaths() {
  static std::vector<std::string> pathsL;
  return pathsL;
}

std::string vfsFuzzAbsolute(const std::string& pathA) {
  if (pathA.empty() || pathA[0] == '/') return pathA;
  char* cwdL = getcwd(nullptr, 0);
  const std::string fullL = cwdL != nullptr ? std::string(cwdL) + "/" + pathA : pathA;
  ::free(cwdL);
  return fullL;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  vfsFuzzPaths().reserve(static_cast<size_t>(*argc));
  for (int i = 1; i < *argc; ++i) {
    const std::string argL = (*argv)[i];
    std::string fixedL;
    if (argL[0] != '-') {
      fixedL = vfsFuzzAbsolute(argL);
    } else {
      for (const char* optionL : {"-artifact_prefix=", "-exact_artifact_path="}) {
        if (argL.rfind(optionL, 0) == 0) {
          fixedL = optionL + vfsFuzzAbsolute(argL.substr(std::strlen(optionL)));
        }
      }
    }
    if (fixedL.empty() || fixedL == argL) continue;
    vfsFuzzPaths().push_back(fixedL);
    (*argv)[i] = vfsFuzzPaths().back().data();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsd_init();
  tarselModelFolder();
  static const uint8_t emptyL = 0;
  esm_InMemStream inL(size > 0 ? data : &emptyL, static_cast<int64>(size), esm_IO_ASCII);
  try {
    ebs_ObjectPtr objectL;
    ebs_readObjectPtr(objectL, inL);
    if (objectL) vfsFuzzUse(*objectL);
  } catch (const ert_Error&) {
  }
  return 0;
}
