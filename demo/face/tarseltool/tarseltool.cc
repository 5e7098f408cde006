// Brings up the face-analysis library and works with its stored objects:
// objects made, converted, dumped and tested; images, clusters, graphs,
// coders, Gabor jets, features, detectors, classifiers and recognition cues
// run on stored models, for the checks that recompute their results. The
// forms are in kUsage below (tarseltool --help), grouped as the helpers
// that run them (demo/face/tarseltool/tarseltool_*.h); --jobs runs many of them in one
// process (platform/testing/job_lines.h).
//
// Errors are printed on the standard error stream; the exit code is then 1.
// Bad arguments print the forms there; the exit code is then 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/testing/job_lines.h"
#include "demo/face/tarseltool/tarseltool_classify.h"
#include "demo/face/tarseltool/tarseltool_clusters.h"
#include "demo/face/tarseltool/tarseltool_coder.h"
#include "demo/face/tarseltool/tarseltool_cues.h"
#include "demo/face/tarseltool/tarseltool_draw.h"
#include "demo/face/tarseltool/tarseltool_detect.h"
#include "demo/face/tarseltool/tarseltool_detections.h"
#include "demo/face/tarseltool/tarseltool_erf.h"
#include "demo/face/tarseltool/tarseltool_facecode.h"
#include "demo/face/tarseltool/tarseltool_facevector.h"
#include "demo/face/tarseltool/tarseltool_quantcode.h"
#include "demo/face/tarseltool/tarseltool_satscan.h"
#include "demo/face/tarseltool/tarseltool_pyramidsat.h"
#include "demo/face/tarseltool/tarseltool_recognition.h"
#include "demo/face/tarseltool/tarseltool_precision.h"
#include "demo/face/tarseltool/tarseltool_bitfeature.h"
#include "demo/face/tarseltool/tarseltool_bitscan.h"
#include "demo/face/tarseltool/tarseltool_facecodeimg.h"
#include "demo/face/tarseltool/tarseltool_feature.h"
#include "demo/face/tarseltool/tarseltool_trafo.h"
#include "demo/face/tarseltool/tarseltool_gabor.h"
#include "demo/face/tarseltool/tarseltool_graph.h"
#include "demo/face/tarseltool/tarseltool_image.h"
#include "demo/face/tarseltool/tarseltool_linalg.h"
#include "demo/face/tarseltool/tarseltool_stats.h"
#include "demo/face/tarseltool/tarseltool_vfs.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_test.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// The command line, printed by --help and on bad arguments; the helpers'
// own forms fill the %s in order.
constexpr char kUsage[] =
    "usage: tarseltool COMMAND ARG ...       one of the forms below\n"
    "       tarseltool --jobs                runs read from stdin, one a line, tab-separated\n"
    "       tarseltool --help                this text\n"
    "stored objects: registered libraries, new objects, stored tests, dumps, conversions:\n"
    "       tarseltool init\n"
    "       tarseltool new CLASS FILE text|binary\n"
    "       tarseltool test FILE\n"
    "       tarseltool dump FILE\n"
    "       tarseltool convert IN OUT text|binary\n"
    "       tarseltool collectivate IN OUT text|binary\n"
    "grey images of image files and stored objects, resampled, toned down; a graph drawn:\n"
    "%s"
    "%s"
    "linear algebra on stored matrices, stored Kalman filters and networks:\n"
    "       tarseltool linalg svd|eig|inverse|cholesky MAT\n"
    "       tarseltool linalg solve MAT VEC\n"
    "       tarseltool linalg kalman FILTER STEPS\n"
    "       tarseltool kalman reg|srif MODEL MEAS\n"
    "       tarseltool nn train NET DATA OUT\n"
    "       tarseltool nn recall NET DATA\n"
    "stored clusters and landmark graphs: affine maps (TYPE a name or number), RBF maps:\n"
    "       tarseltool alt TYPE SRC DST\n"
    "       tarseltool rbf TYPE ALT SRC DST POINTS\n"
    "       tarseltool alt3d TYPE SRC DST\n"
    "       tarseltool graph align REF FOUND [TYPE]\n"
    "       tarseltool graph transform A B\n"
    "       tarseltool graph depth GRAPH IMAGE FACTOR N\n"
    "template coders on raw bytes (dct: rows of eight int32) and a stored graph:\n"
    "       tarseltool coder rle|huffman encode|decode IN OUT\n"
    "       tarseltool coder dct encode|decode IN OUT\n"
    "       tarseltool coder graph encode GRAPH OUT\n"
    "       tarseltool coder graph decode IN\n"
    "Gabor jets and transforms (KIND aphhom|abshom|aphpyr|abspyr|spc), bunch graphs:\n"
    "       tarseltool gabor jet IMAGE X Y LEVELS DIRS MAX FACTOR SIGMA PREC\n"
    "       tarseltool gabor fft IMAGE OUT [BACK]\n"
    "       tarseltool gabor disp IMAGE X Y DX DY\n"
    "       tarseltool gabor transform IMAGE KIND LEVELS DIRS MAX FACTOR SIGMA PREC OUTDIR\n"
    "       tarseltool gabor template IMAGE GRAPH ABSBITS PHSBITS OUT\n"
    "       tarseltool gabor mkbunch OUT NODES IMAGE DX DY [IMAGE DX DY ...]\n"
    "       tarseltool gabor bunch IMAGE BUNCHGRAPH [RADIUS [DUMP]]\n"
    "cascade, local and bit features and scan detectors on a grey image:\n"
    "       tarseltool erf eval MODEL IMAGE X Y SCALE ORIENT\n"
    "       tarseltool erf evalfile MODEL IMAGE WINDOWS\n"
    "       tarseltool erf slant MODEL IMAGE X Y SCALE\n"
    "       tarseltool erf scan MODEL IMAGE OVERLAP\n"
    "       tarseltool erf sat IMAGE BX BY OUT\n"
    "       tarseltool feature eval MODEL IMAGE [X Y]\n"
    "       tarseltool feature evalfile|atoms MODEL IMAGE WINDOWS\n"
    "       tarseltool feature scan MODEL IMAGE STRIDE\n"
    "       tarseltool satscan MODEL IMAGE [X1 Y1 X2 Y2]\n"
    "       tarseltool satscan raw MODEL IMAGE\n"
    "       tarseltool satscan eval MODEL IMAGE WINDOWS [compact]\n"
    "       tarseltool satlandmark MODEL IMAGE GRAPH\n"
    "       tarseltool pyramid MODEL IMAGE CHANNEL|all [ROLL RANGE] [coarse|angles|activities]\n"
    "%s"
    "%s"
    "face detectors (grey, or colour on Y and UV images), detections, poses (CONV 0 or 1):\n"
    "%s"
    "       tarseltool detect MODEL Y.pgm UV.pgm [X1 Y1 X2 Y2] [--png OUT.png]\n"
    "       tarseltool precision tile Y.pgm UV.pgm LEVEL XOFF YOFF X1 Y1 X2 Y2 SCALE SOFTENING OUTDIR\n"
    "       tarseltool precision merge FILE\n"
    "       tarseltool detections FILE OVERLAP PW PH\n"
    "       tarseltool pose vec|mat CONV < LINES\n"
    "patch transforms, landmark detectors and classifier modules on a face:\n"
    "       tarseltool trafo MODEL IMAGE GRAPH OUT\n"
    "       tarseltool landmark MODEL IMAGE GRAPH [TRACE]\n"
    "%s"
    "recognition cues, feature-space maps, feature vectors and their creators:\n"
    "       tarseltool cues cluster CUES RELATOR [--max-size N] [--stamps FILE]\n"
    "       tarseltool cues compare A B RELATOR\n"
    "       tarseltool cues clusters A B RELATOR\n"
    "       tarseltool cues compact FLOATS BITS OUT\n"
    "       tarseltool cues search GALLERY PROBE RELATOR SIZE\n"
    "       tarseltool vfs map|score MAP X1,X2,...\n"
    "       tarseltool vfs norm NORMER S1,S2,...\n"
    "       tarseltool vfs project PROJECTOR IMAGE GRAPH\n"
    "       tarseltool facevector CREATOR IMAGE GRAPH [all]\n"
    "       tarseltool facevector gabor IMAGE X Y KX KY SIGMA LNPREC\n"
    "       tarseltool facevector tables\n"
    "       tarseltool vecmap MODEL X1,X2,...|IMAGE\n"
    "%s"
    "face codes (enrol from a pre-template with IMAGE -), pre-templates, bit-image codes:\n"
    "       tarseltool facecode convert CONVERTER IMAGE GRAPH OUT\n"
    "       tarseltool facecode compare RELATOR A.words B.words\n"
    "       tarseltool facecode enrol CONVERTER IMAGE GRAPH OUT.words\n"
    "       tarseltool facecode enrol CONVERTER PRETEMPLATE - OUT.words\n"
    "       tarseltool facecode match RELATOR A.words B.words\n"
    "%s"
    "       tarseltool pretemplate make CREATOR IMAGE GRAPH OUT\n"
    "       tarseltool pretemplate restore PRETEMPLATE IMAGE_OUT GRAPH_OUT\n";

// kUsage is a format string with eight %s, filled by these eight texts in this order. A new helper
// text needs both a %s and an argument at the same position. A percent sign in kUsage itself would
// have to be doubled, while one inside a helper's text is printed as it stands.
void printUsage(std::FILE* outA) {
  std::fprintf(outA, kUsage, tarselImageUsage, tarselDrawUsage, tarselBitFeatureUsage,
               tarselBitScanUsage, tarselFaceDetectUsage, tarselClassifyUsage,
               tarselRecognitionUsage, tarselFaceCodeImgUsage);
}

// The 2 is also what many helpers return to say that their arguments fit no form; run() then calls
// this to print the forms.
int usage() {
  printUsage(stderr);
  return 2;
}

// Leaves typeA alone and returns false for any other word, so it can stand as the last condition
// of a command.
bool formOf(const char* nameA, esm_IOType& typeA) {
  if (std::strcmp(nameA, "text") == 0) {
    typeA = esm_IO_ASCII;
  } else if (std::strcmp(nameA, "binary") == 0) {
    typeA = esm_IO_BINARY;
  } else {
    return false;
  }
  return true;
}

// Throws instead of returning an empty pointer, so callers may dereference the result at once.
ebs_ObjectPtr loadAny(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  if (!ptrL) throw ert_Error("tarseltool: '%s' holds no object", fileA);
  return ptrL;
}

// A kind of affine map by its name or its number.
ets_AltType altTypeOf(const char* textA) {
  char* endL = nullptr;
  // Text counts as a number if strtol reaches its end: "3" is taken as number 3, while "3x" stops
  // at the x and is looked up as a name. The test of *textA sends empty text to the name lookup as
  // well, since strtol would be at the end there without reading a digit.
  long numberL = std::strtol(textA, &endL, 10);
  if (*textA != 0 && *endL == 0) return static_cast<ets_AltType>(numberL);
  return ets_altType(textA);
}

// The cluster that |fileA| holds.
ebs_ObjectPtr loadCluster(const char* fileA) {
  // The class is checked here, so that the alt command can use a static cast on the result.
  ebs_ObjectPtr ptrL = loadAny(fileA);
  if (dynamic_cast<const ege_Cluster2D*>(ptrL.get()) == nullptr) {
    throw ert_Error("tarseltool: '%s' holds an object of class '%s', not a cluster", fileA,
                    ptrL->classId().nameE);
  }
  return ptrL;
}

// Goes through the commands in order, and the first branch that returns decides. Most helpers get
// the arguments from the command word on and return an exit code, where 2 asks for the usage text.
// The image, draw and bit-image face code helpers get the whole command line and return a negative
// number when the form is not theirs, which lets the later branches try. The order of branches
// that share a command word therefore matters.
int run(int argc, char** argv) {
  // Checked before argv[1] is read and before the library is started.
  if (argc < 2) return usage();
  const char* commandL = argv[1];
  // A starting value only: the commands that use typeL run after formOf has set it.
  esm_IOType typeL = esm_IO_ASCII;
  // Comes before any command touches a stored object. With --jobs it is reached again for each run
  // in the same process.
  qsd_init();
  // With extra arguments the condition fails, no later branch knows the word, and the command ends
  // at the usage text.
  if (std::strcmp(commandL, "init") == 0 && argc == 2) {
    for (int32 i = 0; i < ebs_registeredLibCount(); ++i) {
      const ebs_LibId& libL = ebs_registeredLib(i);
      std::printf("%s 0x%03X %i\n", libL.nameE, libL.typeE, libL.sizeE);
    }
    return 0;
  }
  if (std::strcmp(commandL, "linalg") == 0) {
    // Two words are dropped here, not one, so the helper's first argument is the operation, such
    // as "svd".
    int codeL = tarselRunLinalg(argc - 2, argv + 2);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "kalman") == 0 || std::strcmp(commandL, "nn") == 0) {
    // The command word is kept as the first argument, because one helper serves both and has to
    // tell them apart. "linalg kalman" does not come here; the branch above has taken it.
    const int codeL = tarselRunStats(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "rbf") == 0 || std::strcmp(commandL, "alt3d") == 0) {
    // As with kalman and nn, the helper sees the command word and chooses between the two maps
    // itself.
    int codeL = tarselRunClusterMaps(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "image") == 0) {
    // A negative status means that this helper does not know the form. An "image" command then
    // goes on to the drawing helper below.
    const int statusL = tarselImageCommand(argc, argv);
    if (statusL >= 0) return statusL;
  }
  if (std::strcmp(commandL, "image") == 0 || std::strcmp(commandL, "draw") == 0) {
    // Second try for "image" and the one place for "draw". If this is negative too, no later
    // branch matches and the usage text is printed.
    const int statusL = tarselDrawCommand(argc, argv);
    if (statusL >= 0) return statusL;
  }
  if (std::strcmp(commandL, "facecode") == 0) {
    // Asked first for all "facecode" commands. Those it declines reach one of two further branches
    // below, depending on the word that follows.
    const int statusL = tarselFaceCodeImgCommand(argc, argv);
    if (statusL >= 0) return statusL;
  }
  if (std::strcmp(commandL, "coder") == 0) {
    int codeL = tarselRunCoder(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "gabor") == 0) {
    int codeL = tarselRunGabor(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "erf") == 0) {
    const int codeL = tarselRunErf(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "detect") == 0) {
    // Three outcomes: 2 prints the usage text, another value from 0 up is the exit code, and a
    // negative one passes the same arguments on to the next branch.
    const int codeL = tarselRunFaceDetect(argc - 1, argv + 1);
    if (codeL >= 0) return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "detect") == 0 || std::strcmp(commandL, "precision") == 0) {
    // Gets the "detect" forms that the face detection helper declined, and all "precision"
    // commands. Nothing follows for them, so the result is final.
    const int codeL = tarselRunPrecision(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "bitimage") == 0 || std::strcmp(commandL, "bitfeature") == 0) {
    // Shared by two command words, as are the two branches after it; the word stays in front so
    // that the helper can choose.
    const int codeL = tarselRunBitFeature(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "bitscan") == 0 || std::strcmp(commandL, "bitlandmark") == 0) {
    const int codeL = tarselRunBitScan(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "satlandmark") == 0 || std::strcmp(commandL, "pyramid") == 0) {
    const int codeL = tarselRunPyramidSat(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "satscan") == 0) {
    const int codeL = tarselRunSatScan(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "classify") == 0) {
    const int codeL = tarselRunClassify(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "feature") == 0) {
    const int codeL = tarselRunFeature(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "detections") == 0) {
    int codeL = tarselRunDetections(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "pose") == 0) {
    int codeL = tarselRunPose(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "graph") == 0) {
    int codeL = tarselRunGraph(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "cues") == 0) {
    const int codeL = tarselRunCues(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "vfs") == 0) {
    const int codeL = tarselRunVfs(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "facevector") == 0 || std::strcmp(commandL, "vecmap") == 0) {
    const int codeL = tarselRunFaceVector(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  // The test of argc protects the reads of argv[2]. Because && binds tighter than ||,
  // "pretemplate" comes here whatever its second word is. This branch has to stand before the
  // general "facecode" one, which would otherwise take "enrol" and "match" as well.
  if ((std::strcmp(commandL, "facecode") == 0 && argc > 2 &&
       (std::strcmp(argv[2], "enrol") == 0 || std::strcmp(argv[2], "match") == 0)) ||
      std::strcmp(commandL, "pretemplate") == 0) {
    const int codeL = tarselRunQuantCode(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "facecode") == 0) {
    // Takes what is left of "facecode": "facecode convert", for example, is here if the bit-image
    // helper declined it, since it is neither "enrol" nor "match".
    const int codeL = tarselRunFaceCode(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "creator") == 0) {
    const int codeL = tarselRunCreator(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "trafo") == 0 || std::strcmp(commandL, "landmark") == 0) {
    const int codeL = tarselRunTrafo(argc - 1, argv + 1);
    return codeL == 2 ? usage() : codeL;
  }
  if (std::strcmp(commandL, "test") == 0 && argc == 3) {
    const ebs_ObjectPtr ptrL = loadAny(argv[2]);
    // A file may hold an object of any class, so the cast decides whether it can be run, and the
    // message names the class that was found.
    const auto* testL = dynamic_cast<const ebs_Test*>(ptrL.get());
    if (testL == nullptr) {
      throw ert_Error("tarseltool: '%s' holds an object of class '%s', not a test", argv[2],
                      ptrL->classId().nameE);
    }
    testL->run();
    // Printed when run() returns; an ert_Error thrown by it goes to runReporting, which prints its
    // text and gives exit code 1.
    std::printf("passed\n");
    return 0;
  }
  // The order of the conditions matters: argc is checked before argv[4] is read, and formOf sets
  // typeL as a side effect. A word other than "text" or "binary" makes the condition false and
  // leads to the usage text.
  if (std::strcmp(commandL, "new") == 0 && argc == 5 && formOf(argv[4], typeL)) {
    ebs_ObjectPtr ptrL;
    // The object is made from its class name alone and stored just as it was created.
    ptrL.create(ebs_classId(argv[2]));
    ptrL->save(argv[3], typeL);
    return 0;
  }
  if (std::strcmp(commandL, "dump") == 0 && argc == 3) {
    ebs_ObjectPtr ptrL = loadAny(argv[2]);
    ptrL->write(esm_stdOut());
    esm_stdOut().write("\n");
    // Synchronised after the last write, so the dump does not wait in the stream when run()
    // returns and another job may print.
    esm_stdOut().sync();
    return 0;
  }
  if (std::strcmp(commandL, "convert") == 0 && argc == 5 &&
      formOf(argv[4], typeL)) {
    // The input's own form is detected by loadAny, so the last argument describes the output
    // alone. Converting text to text is allowed too.
    loadAny(argv[2])->save(argv[3], typeL);
    return 0;
  }
  if (std::strcmp(commandL, "collectivate") == 0 && argc == 5 &&
      formOf(argv[4], typeL)) {
    ebs_ObjectPtr ptrL = loadAny(argv[2]);
    // The one step that sets this command apart from "convert"; it changes the loaded object, so
    // it has to come before the save.
    ptrL->collectivate();
    ptrL->save(argv[3], typeL);
    return 0;
  }
  if (std::strcmp(commandL, "alt") == 0 && argc == 5) {
    // The type is settled before either file is opened, and both clusters are loaded before
    // anything is printed, so a bad file gives an error without half a result.
    ets_AltType altTypeL = altTypeOf(argv[2]);
    ebs_ObjectPtr sourceL = loadCluster(argv[3]);
    ebs_ObjectPtr targetL = loadCluster(argv[4]);
    // Turned back into text for the output, so a type given as a number is shown by its name.
    ebs_String nameL = ets_string(altTypeL);
    // The source is asked for the map and the target is passed in, so swapping the two files asks
    // for the opposite direction. Both casts rest on the check in loadCluster.
    ets_Float2DAlt altL = static_cast<const ege_Cluster2D&>(*sourceL).alt(
        static_cast<const ege_Cluster2D&>(*targetL), altTypeL);
    nameL.print(esm_stdOut());
    esm_stdOut().write("\n");
    altL.write(esm_stdOut());
    esm_stdOut().sync();
    return 0;
  }
  // Reached by an unknown command, by a wrong number of arguments for the commands handled in this
  // function, and by "image" or "draw" forms that both helpers declined.
  return usage();
}

// Keeps an ert_Error from leaving the run: its text goes to the standard error stream and the
// result is 1. With --jobs this is the function handed to the job runner, so such an error ends
// one run and does not unwind through the runner. Exceptions of other types are not caught here.
int runReporting(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const ert_Error& errorA) {
    std::fprintf(stderr, "%s\n", errorA.text());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before run(), so the help needs no library start-up and goes to standard output with
  // exit code 0, while bad arguments print the same text on the error stream with 2.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    printUsage(stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--jobs") == 0) {
    // Passes runReporting instead of run, so that jobs and a single command report errors in the
    // same way. Further arguments after --jobs make argc differ from 2, and the word is then
    // treated as an unknown command.
    return vesk_testing::RunJobLines(argv[0], runReporting);
  }
  return runReporting(argc, argv);
}
