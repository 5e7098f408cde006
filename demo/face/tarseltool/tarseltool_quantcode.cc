/*
 * Turns images and landmark graphs into quantised face codes or pre-templates, and compares or
 * unpacks the results. Enrolment puts its input into a carrier, runs the stored converter on it
 * and writes the exported code as a word file; matching reads two such files and prints the
 * relator's score. A pre-template made by one command can be enrolled in place of image and graph,
 * or restored to both. The commands pass data on only through files, and the dispatcher hands each
 * its arguments without the two command words.
 */
#include "demo/face/tarseltool/tarseltool_quantcode.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "demo/face/tarseltool/tarseltool_vfs.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_precuecreator.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/processing/epi_types.h"
#include "tarsel_legacy/modules/quantcode/vqc_converter.h"
#include "tarsel_legacy/modules/quantcode/vqc_cue.h"
#include "tarsel_legacy/modules/quantcode/vqc_relator.h"

namespace {

// The largest word file read (a code of a million words).
constexpr long kQuantCodeMaxBytes = 4L << 20;

std::vector<uint32> quantCodeReadWords(const char* fileA) {
  std::FILE* fileL = std::fopen(fileA, "rb");
  if (fileL == nullptr) throw ert_Error("tarseltool: cannot open '%s'", fileA);
  std::vector<uint8> bytesL;
  uint8 bufferL[4096];
  size_t readL = 0;
  while ((readL = std::fread(bufferL, 1, sizeof bufferL, fileL)) > 0) {
    bytesL.insert(bytesL.end(), bufferL, bufferL + readL);
    // The size is tested after each chunk, so an oversized file is given up at most 4096 bytes
    // past the limit instead of being read whole.
    if (static_cast<long>(bytesL.size()) > kQuantCodeMaxBytes) {
      std::fclose(fileL);
      throw ert_Error("tarseltool: '%s' is larger than %ld bytes", fileA, kQuantCodeMaxBytes);
    }
  }
  std::fclose(fileL);
  if (bytesL.size() % 4 != 0) throw ert_Error("tarseltool: '%s' holds no whole 32-bit words", fileA);
  std::vector<uint32> wordsL(bytesL.size() / 4);
  for (size_t i = 0; i < wordsL.size(); ++i) {
    // Builds each word from its bytes, lowest first, so the host's byte order plays no part: 01 02
    // 00 00 gives 1 + 2 * 256 = 513. The bytes are widened to uint32 before the shift; as an int,
    // a byte of 0x80 or more shifted by 24 would reach the sign bit.
    wordsL[i] = uint32{bytesL[4 * i]} | uint32{bytesL[4 * i + 1]} << 8 | uint32{bytesL[4 * i + 2]} << 16 |
                uint32{bytesL[4 * i + 3]} << 24;
  }
  return wordsL;
}

void quantCodeWriteWords(const std::vector<uint32>& wordsA, const char* fileA) {
  std::FILE* fileL = std::fopen(fileA, "wb");
  if (fileL == nullptr) throw ert_Error("tarseltool: cannot write '%s'", fileA);
  for (uint32 w : wordsA) {
    const uint8 bytesL[4] = {static_cast<uint8>(w), static_cast<uint8>(w >> 8), static_cast<uint8>(w >> 16),
                             static_cast<uint8>(w >> 24)};
    std::fwrite(bytesL, 1, 4, fileL);
  }
  // fclose writes out what is still buffered, so a full disk may show only here; that is why its
  // result is checked.
  if (std::fclose(fileL) != 0) throw ert_Error("tarseltool: cannot write '%s'", fileA);
}

int quantCodeEnrol(char** argv) {
  const ebs_ObjectPtr converterL = vfsToolLoad(argv[0], vqc_Converter::staticClassId());
  const auto& moduleL = dynamic_cast<const vqc_Converter&>(*converterL);
  epi_CommonDCR carrierL;
  if (std::strcmp(argv[2], "-") == 0) {
    // A pre-template in place of image and graph: the converter in mode in.
    const ebs_ObjectPtr preCueL = vfsToolLoad(argv[1], evc_PreCue::staticClassId());
    carrierL.set(epi_PRE_CUE, *preCueL);
    // moduleL refers to this same object, so the mode set here holds for the run below.
    dynamic_cast<vqc_Converter&>(*converterL).preCueModeE = vqc_Converter::modeIn;
  } else {
    carrierL.set(epi_MAIN_BYTE_IMAGE, tarselLoadImage(argv[1]));
    carrierL.set(epi_MAIN_SPATIAL_GRAPH, *vfsToolLoad(argv[2], egp_SpatialGraph::staticClassId()));
  }
  carrierL.approved(true);
  epi_runModule(moduleL, carrierL);
  // The run can end without a code in the carrier, so the entry is checked before get() asks for
  // it.
  if (!carrierL.isId(epi_MAIN_VISUAL_CUE)) throw ert_Error("tarseltool: the converter made no code");
  const auto& cueL = dynamic_cast<const vqc_Cue&>(carrierL.get(epi_MAIN_VISUAL_CUE));
  std::vector<uint32> wordsL(static_cast<size_t>(cueL.exportArrSize()));
  cueL.exportArr(wordsL.data(), static_cast<int32>(wordsL.size()));
  quantCodeWriteWords(wordsL, argv[3]);
  return 0;
}

int quantCodeMatch(char** argv) {
  const ebs_ObjectPtr relatorL = vfsToolLoad(argv[0], vqc_Relator::staticClassId());
  const std::vector<uint32> aL = quantCodeReadWords(argv[1]);
  const std::vector<uint32> bL = quantCodeReadWords(argv[2]);
  const float scoreL = dynamic_cast<const vqc_Relator&>(*relatorL).sim(
      aL.data(), static_cast<int32>(aL.size()), bL.data(), static_cast<int32>(bL.size()));
  // Nine significant digits are enough to get the same float back from the text.
  std::printf("%.9g\n", static_cast<double>(scoreL));
  return 0;
}

int quantCodeMake(char** argv) {
  const ebs_ObjectPtr creatorL = vfsToolLoad(argv[0], evc_PreCueCreator::staticClassId());
  const eim_ByteImage imageL = tarselLoadImage(argv[1]);
  const ebs_ObjectPtr graphL = vfsToolLoad(argv[2], egp_SpatialGraph::staticClassId());
  const ebs_ObjectPtr preCueL = dynamic_cast<const evc_PreCueCreator&>(*creatorL).createPreCue(
      imageL, dynamic_cast<const egp_SpatialGraph&>(*graphL), 0);
  preCueL->save(argv[3], esm_IO_BINARY);
  return 0;
}

// Needs no creator: image and graph both come out of the pre-template, and the two files are
// written in the order in which quantCodeMake takes them.
int quantCodeRestore(char** argv) {
  const ebs_ObjectPtr preCueL = vfsToolLoad(argv[0], evc_PreCue::staticClassId());
  const auto& preL = dynamic_cast<const evc_PreCue&>(*preCueL);
  eim_ByteImage imageL;
  preL.getByteImage(imageL);
  egp_SpatialGraph graphL;
  preL.getGraph(graphL);
  tarselSaveImage(imageL, argv[1]);
  graphL.save(argv[2], esm_IO_ASCII);
  return 0;
}

}  // namespace

int tarselRunQuantCode(int argc, char** argv) {
  if (argc < 2) return 2;
  // argc must match exactly and counts the two command words: enrol takes four arguments after
  // them, hence 6, in both its forms, since "-" fills the place of the graph. The test above comes
  // first because argv[1] is read here.
  auto isL = [&](const char* groupA, const char* commandA, int argcA) {
    return std::strcmp(argv[0], groupA) == 0 && std::strcmp(argv[1], commandA) == 0 && argc == argcA;
  };
  if (isL("facecode", "enrol", 6)) return quantCodeEnrol(argv + 2);
  if (isL("facecode", "match", 5)) return quantCodeMatch(argv + 2);
  if (isL("pretemplate", "make", 6)) return quantCodeMake(argv + 2);
  if (isL("pretemplate", "restore", 5)) return quantCodeRestore(argv + 2);
  return 2;
}
