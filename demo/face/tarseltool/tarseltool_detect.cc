/*
 * Loads a stored detector and a grey image, applies the command-line options to the detector and
 * prints the records of one process call. The model is read as a generic object and cast to three
 * types: the common vde_Detector interface drives the scan, while the two concrete types decide
 * which options are allowed and where the channel count comes from. With --dump-levels, a callback
 * registered on the channel detector writes scan levels to disk, keeping its state in a
 * FaceDetectDump on the command's stack. Usage problems are return codes; an unfitting model or a
 * failed write is thrown.
 */
#include "demo/face/tarseltool/tarseltool_detect.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/modules/facefinder/vlf_advanceddetector.h"
#include "tarsel_legacy/modules/facefinder/vlf_channeldetector.h"

namespace {

// The flags range and roll record that an option was given: without it the matching setter is not
// called at all, instead of being called with the zeros below.
struct FaceDetectOptions {
  bool range = false;
  float minDist = 0.0f;
  float maxDist = 0.0f;
  bool roll = false;
  float rollStart = 0.0f;
  float rollWidth = 0.0f;
  // Handed to process as it stands, so without --region the scan gets a default-constructed
  // rectangle.
  ets_IntRect region;
  std::vector<ets_IntRect> excluded;
  const char* dumpDir = nullptr;
};

// Reads four arguments without a count of its own; the caller must have made sure they exist, as
// the leftL >= 4 tests do.
ets_IntRect faceDetectRect(char** argv) {
  return ets_IntRect(tarselImageInt(argv[0]), tarselImageInt(argv[1]), tarselImageInt(argv[2]),
                     tarselImageInt(argv[3]));
}

// False for an unknown option or one short of its values.
bool faceDetectOptions(int argc, char** argv, FaceDetectOptions& optA) {
  // Options begin after the command word, model and image. Each branch moves i past the name and
  // its values: --range at i = 3 takes argv[4] and argv[5] and goes on at 6.
  for (int i = 3; i < argc;) {
    const std::string nameL = argv[i];
    // Arguments left after the name: argc 6 and i 3 give 2, enough for --range but too few for
    // --region, which then ends in the last else like an unknown name.
    const int leftL = argc - i - 1;
    if (nameL == "--range" && leftL >= 2) {
      optA.range = true;
      optA.minDist = static_cast<float>(tarselImageNumber(argv[i + 1]));
      optA.maxDist = static_cast<float>(tarselImageNumber(argv[i + 2]));
      i += 3;
    } else if (nameL == "--roll" && leftL >= 2) {
      optA.roll = true;
      optA.rollStart = static_cast<float>(tarselImageNumber(argv[i + 1]));
      optA.rollWidth = static_cast<float>(tarselImageNumber(argv[i + 2]));
      i += 3;
    } else if (nameL == "--region" && leftL >= 4) {
      optA.region = faceDetectRect(argv + i + 1);
      i += 5;
    } else if (nameL == "--exclude" && leftL >= 4) {
      // Repeats add up here; a repeated --range, --roll, --region or --dump-levels replaces the
      // earlier values.
      optA.excluded.push_back(faceDetectRect(argv + i + 1));
      i += 5;
    } else if (nameL == "--dump-levels" && leftL >= 1) {
      optA.dumpDir = argv[i + 1];
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// Carried from one level callback to the next; index is the number of the next level to write.
struct FaceDetectDump {
  std::string dir;
  int32 index = 0;
  std::ofstream list;
};

// A failed open leaves the stream in its fail state, so the test after the loop catches that too,
// even for an empty table.
void faceDetectWriteTable(const ebs_IntArr& tableA, const std::string& fileA) {
  std::ofstream outL(fileA, std::ios::binary);
  for (int32 i = 0; i < tableA.sizeE; ++i) {
    // Shifting an unsigned value fixes the byte order whatever the host's is: 258 is written as 2
    // 1 0 0, and -1 as four bytes of 255.
    const uint32 vL = static_cast<uint32>(tableA.dataE[i]);
    const unsigned char bytesL[4] = {static_cast<unsigned char>(vL), static_cast<unsigned char>(vL >> 8),
                                     static_cast<unsigned char>(vL >> 16),
                                     static_cast<unsigned char>(vL >> 24)};
    outL.write(reinterpret_cast<const char*>(bytesL), 4);
  }
  if (!outL) throw ert_Error("tarseltool: cannot write '%s'", fileA.c_str());
}

// The signature is the one levelObserver takes; contextA must be the FaceDetectDump given at
// registration, since the cast cannot check it.
void faceDetectDumpLevel(const vlf_ScanImage& scanA, void* contextA) {
  auto& dumpL = *static_cast<FaceDetectDump*>(contextA);
  char nameL[16];
  std::snprintf(nameL, sizeof nameL, "%02d", static_cast<int>(dumpL.index));
  const std::string baseL = dumpL.dir + "/";
  tarselSaveImage(scanA.copiedImage(), (baseL + "copy_" + nameL + ".pgm").c_str());
  tarselSaveImage(scanA.workImage(), (baseL + "work_" + nameL + ".pgm").c_str());
  faceDetectWriteTable(scanA.sumTable(), baseL + "sum_" + nameL + ".bin");
  faceDetectWriteTable(scanA.squareSumTable(), baseL + "sq_" + nameL + ".bin");
  // The table has one column and one row more than the area it covers, so the rows follow from its
  // size: work width 4 and 30 entries give 30 / 5 - 1 = 5.
  const int32 rowsL = scanA.sumTable().sizeE / (scanA.workWidth() + 1) - 1;
  char lineL[160];
  std::snprintf(lineL, sizeof lineL, "%s %.9g %d %d %d %d\n", nameL,
                static_cast<double>(scanA.scale()), static_cast<int>(scanA.level()),
                static_cast<int>(scanA.workWidth()), static_cast<int>(scanA.workHeight()),
                static_cast<int>(rowsL));
  dumpL.list << lineL;
  ++dumpL.index;
}

}  // namespace

int tarselRunFaceDetect(int argc, char** argv) {
  // The colour detector's form names a chroma image third.
  if (argc >= 4 && std::strncmp(argv[3], "--", 2) != 0) return -1;
  // This word begins with "--" and so passes the test above, but it also belongs to the other
  // form.
  if (argc >= 4 && std::strcmp(argv[3], "--png") == 0) return -1;
  if (argc < 3) return 2;
  FaceDetectOptions optL;
  if (!faceDetectOptions(argc, argv, optL)) return 2;
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(argv[1], esm_IO_AUTO);
  ebs_ObjectPtr modelL;
  ebs_readObjectPtr(modelL, *streamL);
  // Views of the one object modelL owns, each null when the object is not of that type.
  auto* detectorL = dynamic_cast<vde_Detector*>(modelL.get());
  auto* channelL = dynamic_cast<vlf_ChannelDetector*>(modelL.get());
  auto* advancedL = dynamic_cast<vlf_AdvancedDetector*>(modelL.get());
  if (channelL == nullptr && advancedL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds no vlf_ChannelDetector or vlf_AdvancedDetector",
                    argv[1]);
  }
  // An option the model cannot honour stops the command before the image is loaded, instead of
  // being dropped silently.
  if (channelL != nullptr && !optL.excluded.empty()) {
    throw ert_Error("tarseltool: --exclude needs a vlf_AdvancedDetector");
  }
  if (advancedL != nullptr && optL.dumpDir != nullptr) {
    throw ert_Error("tarseltool: --dump-levels needs a vlf_ChannelDetector");
  }
  const eim_ByteImage imageL = tarselLoadImage(argv[2]);
  if (optL.range) detectorL->setRange(optL.minDist, optL.maxDist);
  if (optL.roll) detectorL->setRollRange(optL.rollStart, optL.rollWidth);
  for (const ets_IntRect& rectL : optL.excluded) detectorL->attachObject(rectL);
  FaceDetectDump dumpL;
  // channelL is set here, because the checks above refuse a dump with the other detector. The
  // observer keeps the address of dumpL, which must therefore outlive process. Opening levels.txt
  // first makes an unwritable directory fail before the scan.
  if (optL.dumpDir != nullptr) {
    dumpL.dir = optL.dumpDir;
    dumpL.list.open(dumpL.dir + "/levels.txt");
    if (!dumpL.list) throw ert_Error("tarseltool: cannot write '%s/levels.txt'", optL.dumpDir);
    channelL->levelObserver(faceDetectDumpLevel, &dumpL);
  }
  vde_DetInfoArr infoL;
  detectorL->process(imageL, optL.region, infoL);
  if (channelL != nullptr) {
    std::printf("channels %d\n", static_cast<int>(channelL->mainChannels()));
  } else {
    std::printf("channels %d\n", static_cast<int>(advancedL->mainChannelsE.channels()));
  }
  for (int32 i = 0; i < infoL.size(); ++i) {
    const vde_DetInfo& d = infoL[i];
    std::printf("%.6f %.6f %.6f %.9g %.6f %.6f %.6f %d %d\n", d.ulsE.xE, d.ulsE.yE, d.ulsE.zE,
                d.actE, d.tiltE, d.panE, d.rollE, static_cast<int>(d.gdxE),
                static_cast<int>(d.hitE));
  }
  // The lines may still sit in the stream's buffer; flushing makes a write error show here instead
  // of being lost in the destructor. Without a dump the list was never opened and the test is
  // skipped.
  if (dumpL.list.is_open() && !dumpL.list.flush()) {
    throw ert_Error("tarseltool: cannot write '%s/levels.txt'", optL.dumpDir);
  }
  return 0;
}
