/*
 * Binarizes a grey image with a whole-number parameter, optionally attaches a stored graph, and
 * saves the result as text.
 */
#include "demo/tarseltool_facecodeimg.h"

#include <cstdio>
#include <cstring>

#include "demo/tarseltool_image.h"
#include "demo/tarseltool_vfs.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"

namespace {

int faceCodeImgBinarize(int argc, char** argv) {
  vfh_BitImgCue cueL;
  cueL.binarize(tarselLoadImage(argv[3]), tarselImageInt(argv[4]));
  // The graph has to be attached before save, or the written file would lack it.
  if (argc == 7) cueL.refGraphE.assign(*vfsToolLoad(argv[6], egp_SpatialGraph::staticClassId()));
  cueL.save(argv[5], esm_IO_ASCII);
  std::printf("width = %i height = %i\n", cueL.widthE, cueL.height());
  return 0;
}

}  // namespace

int tarselFaceCodeImgCommand(int argc, char** argv) {
  // With no verb the empty string matches nothing and the result is -1.
  const char* verbL = argc > 2 ? argv[2] : "";
  if (std::strcmp(verbL, "binarize") == 0 && (argc == 6 || argc == 7)) return faceCodeImgBinarize(argc, argv);
  return -1;
}
