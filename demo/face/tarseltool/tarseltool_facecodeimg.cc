/*
 * Makes bit-image cues from grey images and scores stored cues and vectors with stored relators
 * and scalar maps. The command function picks the handler from the verb and the argument count,
 * and the handler loads its objects, runs them and prints the result. Scoring a pair and scoring a
 * gallery both load cues through one helper that unwraps id cues, so the relators see the inner
 * cue. For two relator classes the pair command also prints the grid of displacements, which
 * belong to the last similarity computed and so are read after it.
 */
#include "demo/face/tarseltool/tarseltool_facecodeimg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "demo/face/tarseltool/tarseltool_vfs.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_arrrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgrelator.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgrigid32relator.h"

namespace {

// The graph is optional and is put into the cue before save, since a change made later could not
// reach the written text.
int faceCodeImgBinarize(int argc, char** argv) {
  vfh_BitImgCue cueL;
  cueL.binarize(tarselLoadImage(argv[3]), tarselImageInt(argv[4]));
  if (argc == 7) cueL.refGraphE.assign(*vfsToolLoad(argv[6], egp_SpatialGraph::staticClassId()));
  cueL.save(argv[5], esm_IO_ASCII);
  std::printf("width = %i height = %i\n", cueL.widthE, cueL.height());
  return 0;
}

// The stored cue of |fileA|, an id cue's wrapped one.
ebs_ObjectPtr faceCodeImgCue(const char* fileA) {
  ebs_ObjectPtr cueL = vfsToolLoad(fileA, evc_Cue::staticClassId());
  if (const auto* idCueL = dynamic_cast<const evc_IdCue*>(cueL.get())) {
    // The clone is made before the assignment lets go of the id cue that idCueL points into, so
    // the returned cue stands on its own. One level is unwrapped, not a chain of id cues.
    cueL = idCueL->wrapped("tarseltool facecode").clone();
  }
  return cueL;
}

// The displacements set the number of lines, so placesA needs at least as many entries in the same
// order. The rows and columns are used for the heading alone.
void faceCodeImgPrintGrid(const ets_Int2DVecArr& placesA, const ets_Int2DVecArr& dispA, int32 rowsA,
                          int32 colsA) {
  std::printf("grid %i x %i\n", rowsA, colsA);
  for (int32 i = 0; i < dispA.size(); ++i) {
    std::printf("point %i at %i %i moves %i %i\n", i, placesA[i].xE, placesA[i].yE, dispA[i].xE, dispA[i].yE);
  }
}

int faceCodeImgRelate(char** argv) {
  const ebs_ObjectPtr relatorL = vfsToolLoad(argv[3], evc_Relator::staticClassId());
  const ebs_ObjectPtr cue1L = faceCodeImgCue(argv[4]);
  const ebs_ObjectPtr cue2L = faceCodeImgCue(argv[5]);
  // static_cast checks nothing itself; here and for the cues below it relies on the class that was
  // asked for when loading.
  const auto& relL = static_cast<const evc_Relator&>(*relatorL);
  const float scoreL = relL.sim(static_cast<const evc_Cue&>(*cue1L), static_cast<const evc_Cue&>(*cue2L));
  std::printf("score = %.9g\n", static_cast<double>(scoreL));
  if (const auto* gridL = dynamic_cast<const vfh_BitImgRelator*>(&relL)) {
    const int32 rowsL = gridL->gridRows();
    // The columns follow from the count: 12 displacements in 3 rows make 4. With no rows the
    // result is 0 instead of a division by zero.
    faceCodeImgPrintGrid(gridL->gridPositions(), gridL->displacements(), rowsL,
                         rowsL > 0 ? gridL->displacements().size() / rowsL : 0);
  } else if (const auto* rigidL = dynamic_cast<const vfh_BitImgRigid32Relator*>(&relL)) {
    // The direction CUE1 to CUE2 again, for its displacements.
    rigidL->sim(static_cast<const vfh_BitImgCue&>(*cue1L), static_cast<const vfh_BitImgCue&>(*cue2L));
    ets_Int2DVecArr placesL;
    placesL.size(rigidL->rowsE * rigidL->colsE);
    // Places run row by row, in step with the displacements they are printed beside. With xbE 2,
    // ybE 1 and 4 columns, point 6 is at column 2 + 2 = 4 and row 1 + 1 = 2. With zero columns the
    // array is empty, so the division is not reached.
    for (int32 i = 0; i < placesL.size(); ++i) {
      placesL[i] = ets_Int2DVec(rigidL->xbE + i % rigidL->colsE, rigidL->ybE + i / rigidL->colsE);
    }
    faceCodeImgPrintGrid(placesL, rigidL->displacements(), rigidL->rowsE, rigidL->colsE);
  }
  return 0;
}

int faceCodeImgGallery(char** argv) {
  const ebs_ObjectPtr relatorL = vfsToolLoad(argv[3], evc_ArrRelator::staticClassId());
  const ebs_ObjectPtr probeL = faceCodeImgCue(argv[4]);
  std::vector<std::string> filesL;
  for (const auto& entryL : std::filesystem::directory_iterator(argv[5])) {
    // Subfolders are neither entered nor listed; the regular files directly in the folder make up
    // the gallery.
    if (entryL.is_regular_file()) filesL.push_back(entryL.path().string());
  }
  // directory_iterator gives no fixed order. Sorting makes the output repeatable, and it has to
  // happen before the cues are loaded, because position i must mean the same file in filesL,
  // galleryL and simsL.
  std::sort(filesL.begin(), filesL.end());
  ebs_ObjectArr galleryL;
  for (const std::string& fileL : filesL) galleryL.append().ptrE = faceCodeImgCue(fileL.c_str());
  ebs_FloatArr simsL;
  static_cast<const evc_ArrRelator&>(*relatorL).sim(static_cast<const evc_Cue&>(*probeL), galleryL, simsL);
  // The scores are matched to the file names by position alone, so this relies on one score per
  // gallery cue in gallery order.
  for (int32 i = 0; i < simsL.size(); ++i) {
    std::printf("%s %.9g\n", std::filesystem::path(filesL[static_cast<size_t>(i)]).filename().c_str(),
                static_cast<double>(simsL[i]));
  }
  return 0;
}

// The classifier cascade is registered as a plain object but maps as a
// scalar map: the class is taken from the object itself.
int faceCodeImgMap(char** argv) {
  const ebs_ObjectPtr objectL = vfsToolLoad(argv[3], ebs_Object::staticClassId());
  // An empty pointer and an object of another class both give null here and end in the same error.
  const auto* mapL = dynamic_cast<const ets_ScalarMap*>(objectL.get());
  if (mapL == nullptr) throw ert_Error("tarseltool: '%s' holds no scalar map", argv[3]);
  std::printf("score = %.9g\n", static_cast<double>(mapL->map(vfsToolNumbers(argv[4]))));
  return 0;
}

}  // namespace

// argv[0] is not looked at and the verb is argv[2], so the counts include two leading words:
// binarize with IMAGE, RADIUS and OUT makes 6, and a graph makes 7.
int tarselFaceCodeImgCommand(int argc, char** argv) {
  // Without a verb the empty string matches none of the forms, and the result is -1.
  const char* verbL = argc > 2 ? argv[2] : "";
  if (std::strcmp(verbL, "binarize") == 0 && (argc == 6 || argc == 7)) return faceCodeImgBinarize(argc, argv);
  if (std::strcmp(verbL, "relate") == 0 && argc == 6) return faceCodeImgRelate(argv);
  if (std::strcmp(verbL, "gallery") == 0 && argc == 6) return faceCodeImgGallery(argv);
  if (std::strcmp(verbL, "map") == 0 && argc == 5) return faceCodeImgMap(argv);
  return -1;
}
