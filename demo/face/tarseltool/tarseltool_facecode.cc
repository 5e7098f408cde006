/*
 * Runs a stored face-code converter on an image, or scores two codes that were exported earlier.
 * For a conversion, the module and the landmark graph are loaded, the image and the graph go into
 * a carrier, and the id cue the module leaves there is saved and its wrapped cue printed. A
 * bit-vector array code is also written out as hexadecimal text. That text is the link between the
 * two commands: a comparison reads two such files back and hands the bare words to a stored
 * relator, with no cue object rebuilt.
 */
#include "demo/face/tarseltool/tarseltool_facecode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "demo/face/tarseltool/tarseltool_vfs.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcue.h"
#include "tarsel_legacy/modules/facefinder/vfr_sivcue.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

namespace {

// The longest word file read (words).
constexpr size_t faceCodeMaxWords = size_t{1} << 22;

// Nine significant digits are enough to get the same 32-bit float back from the text. An empty
// vector prints its label and index with nothing after the equals sign.
void faceCodePrintFloats(const char* labelA, int32 indexA, const ets_FloatVec& vecA) {
  std::printf("%s %i = ", labelA, indexA);
  for (int32 i = 0; i < vecA.sizeE; ++i) std::printf(i == 0 ? "%.9g" : ",%.9g", static_cast<double>(vecA.dataE[i]));
  std::printf("\n");
}

// Picks the output form by the run-time class of the cue. A cue of a class not tested here gets
// its code line and nothing else.
void faceCodeShow(const evc_Cue& cueA) {
  std::printf("code = %s\n", cueA.classId().nameE);
  if (const auto* sivL = dynamic_cast<const vfr_SivCue*>(&cueA)) {
    for (int32 k = 0; k < sivL->vecArrE.size(); ++k) {
      const ebs_Object* subL = sivL->vecArrE[k];
      // A sub-cue that is neither a float vector nor a bit cue is passed over without a line, so
      // the printed k can have gaps. It stays the position in vecArrE.
      if (const auto* vecL = dynamic_cast<const ets_FloatVec*>(subL)) {
        faceCodePrintFloats("vec", k, *vecL);
      } else if (const auto* bitsL = dynamic_cast<const vfh_BitCue*>(subL)) {
        std::printf("bits %i =", k);
        for (int32 w = 0; w < bitsL->bitArrE.sizeE; ++w) {
          std::printf(" %08x", static_cast<uint32>(bitsL->bitArrE.dataE[w]));
        }
        std::printf("\n");
      }
    }
    // The weights are a plain float array, so they are assigned through the base class part of a
    // vector to reuse the printer. The number after the label is here the count of weights, not a
    // position: three weights print as "weights 3 = ".
    ets_FloatVec weightsL;
    static_cast<ebs_FloatArr&>(weightsL) = sivL->wgtArrE;
    faceCodePrintFloats("weights", sivL->wgtArrE.sizeE, weightsL);
  } else if (const auto* floatL = dynamic_cast<const evc_FloatCue*>(&cueA)) {
    faceCodePrintFloats("vec", 0, floatL->vecE);
  } else if (const auto* arrL = dynamic_cast<const vfh_BitVecArrCue*>(&cueA)) {
    std::printf("words = %i\n", arrL->exportArrSize());
  }
}

// Expects one word on each line, without exception. A blank line is refused too, since strtoul
// then finds no digits and leaves endL at the start. That is why the words read so far plus one
// give the line number for the message.
std::vector<uint32> faceCodeReadWords(const char* fileA) {
  std::FILE* fileL = std::fopen(fileA, "r");
  if (fileL == nullptr) throw ert_Error("tarseltool: cannot open '%s': %s", fileA, std::strerror(errno));
  std::vector<uint32> wordsL;
  char lineL[64];
  while (std::fgets(lineL, sizeof lineL, fileL) != nullptr) {
    char* endL = nullptr;
    const unsigned long valueL = std::strtoul(lineL, &endL, 16);
    // Where unsigned long has 64 bits, 1FFFFFFFF parses without complaint and only the range test
    // stops it. Text after the number, as in "12 34", fails because endL then stands on the blank.
    // The file is closed by hand before the throw, as nothing else owns it.
    if (endL == lineL || valueL > 0xFFFFFFFFul || (*endL != '\n' && *endL != '\0')) {
      std::fclose(fileL);
      throw ert_Error("tarseltool: '%s' holds no hexadecimal word at line %zu", fileA, wordsL.size() + 1);
    }
    // Tested before the word is added, so a file of exactly 4194304 words is still read and one
    // more word throws.
    if (wordsL.size() == faceCodeMaxWords) {
      std::fclose(fileL);
      throw ert_Error("tarseltool: '%s' holds more than %zu words", fileA, faceCodeMaxWords);
    }
    wordsL.push_back(static_cast<uint32>(valueL));
  }
  std::fclose(fileL);
  return wordsL;
}

// The cue tells its export size first and then fills a buffer of that size. Eight digits and a
// line break for each word is a form that faceCodeReadWords accepts.
void faceCodeWriteWords(const std::string& fileA, const vfh_BitVecArrCue& cueA) {
  std::vector<uint32> wordsL(static_cast<size_t>(cueA.exportArrSize()));
  cueA.exportArr(wordsL.data(), static_cast<int32>(wordsL.size()));
  std::FILE* fileL = std::fopen(fileA.c_str(), "w");
  if (fileL == nullptr) throw ert_Error("tarseltool: cannot write '%s': %s", fileA.c_str(), std::strerror(errno));
  for (uint32 w : wordsL) std::fprintf(fileL, "%08x\n", w);
  // Output is buffered, so a full disk may show up only when fclose writes out the rest.
  if (std::fclose(fileL) != 0) throw ert_Error("tarseltool: cannot write '%s'", fileA.c_str());
}

}  // namespace

int tarselRunFaceCode(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[0], "facecode") != 0) return 2;
  if (std::strcmp(argv[1], "convert") == 0 && argc == 6) {
    const ebs_ObjectPtr moduleL = vfsToolLoad(argv[2], epi_Module::staticClassId());
    const ebs_ObjectPtr graphL = vfsToolLoad(argv[4], egp_SpatialGraph::staticClassId());
    // The carrier must hold the image, the graph, the image id and the approval before the module
    // runs, because the module gets its input from nowhere else in this call.
    epi_CommonDCR dcrL;
    dcrL.set(epi_MAIN_BYTE_IMAGE, tarselLoadImage(argv[3]));
    dcrL.set(epi_MAIN_SPATIAL_GRAPH, *graphL);
    dcrL.imageID(1);
    dcrL.approved(true);
    epi_runModule(dynamic_cast<const epi_Module&>(*moduleL), dcrL);
    // No cue in the carrier counts as a normal result: the command returns 0 and neither OUT nor
    // the word file is written.
    if (!dcrL.isId(epi_MAIN_VISUAL_CUE)) {
      std::printf("rejected\n");
      return 0;
    }
    // A cast to a reference throws std::bad_cast for another class, so a visual cue that is no id
    // cue ends the command before anything is saved.
    const auto& idCueL = dynamic_cast<const evc_IdCue&>(dcrL.get(epi_MAIN_VISUAL_CUE));
    idCueL.save(argv[5], esm_IO_ASCII);
    const evc_Cue& cueL = idCueL.wrapped("tarseltool facecode convert");
    if (const auto* arrL = dynamic_cast<const vfh_BitVecArrCue*>(&cueL)) {
      faceCodeWriteWords(std::string(argv[5]) + ".words", *arrL);
    }
    faceCodeShow(cueL);
    return 0;
  }
  if (std::strcmp(argv[1], "compare") == 0 && argc == 5) {
    const ebs_ObjectPtr relatorL = vfsToolLoad(argv[2], evc_Relator::staticClassId());
    const std::vector<uint32> aL = faceCodeReadWords(argv[3]);
    const std::vector<uint32> bL = faceCodeReadWords(argv[4]);
    // The lengths go along with the pointers, since bare word arrays carry no size of their own.
    const float simL = dynamic_cast<const evc_Relator&>(*relatorL)
                           .sim(aL.data(), static_cast<int32>(aL.size()), bL.data(), static_cast<int32>(bL.size()));
    std::printf("sim = %.9g\n", static_cast<double>(simL));
    return 0;
  }
  return 2;
}
