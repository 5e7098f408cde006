// The class tables of the branch-1 factories, row by row, and what each
// factory makes of their ids.
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facecode/vfh_startup.h"
#include "tarsel_legacy/modules/facefinder/vfr_startup.h"
#include "tarsel_legacy/modules/facevector/vfv_startup.h"
#include "tarsel_legacy/modules/gender/vgc_startup.h"
#include "tarsel_legacy/modules/precision/vcf_startup.h"
#include "tarsel_legacy/modules/quantcode/vqc_startup.h"
#include "tarsel_legacy/modules/scanfeature/vpf_startup.h"
#include "tarsel_legacy/modules/search/vcs_startup.h"
#include "tarsel_legacy/modules/tracker/vtr_startup.h"

namespace {

// Checks the class registry and the library factories against one hand-written list of expected
// rows. The first test builds an id from each library number and row position and looks the class
// up by id and by name. The second passes the same ids to the library's factory and checks either
// the object it makes or the exact text of the error it throws. The last follows base-class
// chains, some of them across libraries. A row's position in its list is its class index, so the
// rows must stay in table order.
struct ClassTableRow {
  const char* name;
  // The direct base only, which may belong to another library, as with vtr_StdTracker and
  // vde_Tracker. The row at index 0 names itself as its base, and that is how a chain of bases
  // ends there.
  const char* base;
  // Permits an object but doesn't demand one. With false, an object from the factory fails the
  // test; with true, either a correct object or the usual refusal text passes.
  bool created;
};

// One library's expectations: how to form its ids, which factory to call and what each index
// should hold. The tests walk these entries independently of each other, so the order of libraries
// doesn't matter, while the order of rows inside one does.
struct ClassTableLib {
  // Builds the factory's name inside the expected error texts, so it must match the real function
  // name, as "vcs" does for vcs_create.
  const char* prefix;
  // The unshifted library number. The tests move it up 12 bits before adding the row index.
  uint32 libType;
  // Written as a plain number and checked against the number of rows. It is also the first index
  // the factory must reject as not registered, so a table that grows needs both a new row and a
  // new count here.
  int32 count;
  // Takes a full class id, not a bare index. The caller owns the object it returns.
  ebs_CreateFPtr create;
  std::vector<ClassTableRow> rows;
};

// Builds the list on the first call and returns the same one afterwards, so both tests read
// identical rows. The reference stays valid until the program ends, and the names are string
// literals, so no copies are needed.
const std::vector<ClassTableLib>& classTableLibs() {
  static const std::vector<ClassTableLib> libsL = {
      {"vtr",
       0x429,
       16,
       vtr_create,
       {
           {"vtr_NoClass", "vtr_NoClass", false},
           {"vtr_Flow", "ebs_Object", false},
           {"vtr_Filter", "ebs_Object", false},
           {"vtr_StdTracker", "vde_Tracker", true},
           {"vtr_ScalarFilter", "ebs_Object", false},
           {"vtr_KalmanScalarFilter", "vtr_ScalarFilter", true},
           {"vtr_RigidFilter", "vtr_Filter", true},
           {"vtr_GaborFlow", "vtr_Flow", true},
           {"vtr_Corrector", "ebs_Object", false},
           {"vtr_Revisor", "ebs_Object", false},
           {"vtr_ScanRevisor", "vtr_Revisor", true},
           {"vtr_Range", "ebs_Object", true},
           {"vtr_Track", "ebs_Object", false},
           {"vtr_MultiTracker", "vde_Tracker", true},
           {"vtr_StdTrack", "vtr_Track", true},
           {"vtr_RigidPlanarFilter", "vtr_Filter", true},
       }},
      {"vfv",
       0x428,
       11,
       vfv_create,
       {
           {"vfv_NoClass", "vfv_NoClass", false},
           {"vfv_CueInfo", "ebs_Object", true},
           {"vfv_CueModel", "ebs_Object", false},
           {"vfv_CueInfoList", "vfv_CueModel", true},
           {"vfv_CueModelFvc", "vfr_FeatureVectorCreator", false},
           {"vfv_SymCueModel", "vfv_CueModel", true},
           {"vfv_CompactFvc", "vfv_CueModelFvc", true},
           {"vfv_Gabor", "ebs_Object", true},
           {"vfv_AdvancedFvc", "vfv_CueModelFvc", true},
           {"vfv_PatchFvc", "vfv_CueModelFvc", true},
           {"vfv_ImageTrafoFixedPatchFvc", "vfv_CueModelFvc", true},
       }},
      {"vcf",
       0x427,
       18,
       vcf_create,
       {
           {"vcf_NoClass", "vcf_NoClass", false},
           {"vcf_RectData", "vcf_NoClass", false},
           {"vcf_QuadData", "vcf_NoClass", false},
           {"vcf_WaveData", "vcf_NoClass", false},
           {"vcf_Patch", "ebs_Object", true},
           {"vcf_Opinion", "ebs_Object", true},
           {"vcf_Feature", "ebs_Object", false},
           {"vcf_Sequence", "vcf_Feature", true},
           {"vcf_Specs", "ebs_Object", true},
           {"vcf_RectFeature", "vcf_Feature", true},
           {"vcf_QuadFeature", "vcf_Feature", true},
           {"vcf_WaveFeature", "vcf_Feature", true},
           {"vcf_PatchSize", "ebs_Object", true},
           {"vcf_ChannelArr", "ebs_Object", true},
           {"vcf_AngleMap", "ebs_Object", true},
           {"vcf_PatchBuf", "ebs_Object", true},
           {"vcf_PrecisionDetector", "vde_Detector", true},
           {"vcf_Image3C", "ebs_Object", true},
       }},
      {"vcs",
       0x426,
       3,
       vcs_create,
       {
           {"vcs_NoClass", "vcs_NoClass", false},
           {"vcs_Exhaustive", "evc_Searcher", true},
           {"vcs_RandomFlatCluster", "evc_Searcher", true},
       }},
      {"vgc",
       0x424,
       6,
       vgc_create,
       {
           {"vgc_NoClass", "vgc_NoClass", false},
           {"vgc_Classifier", "epi_Module", true},
           {"vgc_RectGenderFeature", "ebs_Object", true},
           {"vgc_GaborGenderFeature", "ebs_Object", true},
           {"vgc_LogLossGaborFeature", "ebs_Object", true},
           {"vgc_VclClassifier", "epi_Module", true},
       }},
      {"vqc",
       0x423,
       15,
       vqc_create,
       {
           {"vqc_NoClass", "vqc_NoClass", false},
           {"vqc_Converter", "epi_Module", true},
           {"vqc_Cue", "evc_Cue", true},
           {"vqc_Relator", "evc_Relator", true},
           {"vqc_Quantizer", "ebs_Object", true},
           {"vqc_VecMapArrChnVecMap", "ets_VectorMap", true},
           {"vqc_VecMapPrlArrVecMap", "ets_VectorMap", true},
           {"vqc_SubVecMap", "ets_VectorMap", true},
           {"vqc_PrjVecMap", "ets_VectorMap", true},
           {"vqc_L2NormVecMap", "ets_VectorMap", true},
           {"vqc_PairAvgVecMap", "ets_VectorMap", true},
           {"vqc_AddVecMap", "ets_VectorMap", true},
           {"vqc_ScaleVecMap", "ets_VectorMap", true},
           {"vqc_IdentityVecMap", "ets_VectorMap", true},
           {"vqc_Fd2AbsVecMap", "ets_VectorMap", true},
       }},
      {"vpf",
       0x41C,
       23,
       vpf_create,
       {
           {"vpf_NoClass", "vpf_NoClass", false},
           {"vpf_Feature", "ebs_Object", false},
           {"vpf_Sequence", "vpf_Feature", true},
           {"vpf_LogisticFeature", "vpf_Feature", true},
           {"vpf_Sample", "ebs_Object", true},
           {"vpf_Scanner", "ebs_Object", true},
           {"vpf_ScanDetector", "vde_Detector", true},
           {"vpf_PixelFeature", "vpf_Feature", true},
           {"vpf_NdpFeature", "vpf_Feature", true},
           {"vpf_RectFeature", "vpf_Feature", true},
           {"vpf_FourierFeature", "vpf_Feature", true},
           {"vpf_GlpFeature", "vpf_Feature", true},
           {"vpf_SatScanner", "ebs_Object", true},
           {"vpf_SatDetector", "vde_Detector", true},
           {"vpf_SatFeature", "vpf_Feature", true},
           {"vpf_RollEstimator", "ebs_Object", true},
           {"vpf_LocalScanner", "ebs_Object", true},
           {"vpf_LocalDetector", "vde_LocalDetector", true},
           {"vpf_CompactRectFeature", "vpf_Feature", true},
           {"vpf_PyramidSatFeature", "vpf_Feature", true},
           {"vpf_PoseFeature", "vpf_Feature", true},
           {"vpf_PyramidSatDetector", "ebs_Object", true},
           {"vpf_EigenShapeMap", "egp_SpatialMap", true},
       }},
      {"vfh",
       0x415,
       31,
       vfh_create,
       {
           {"vfh_NoClass", "vfh_NoClass", false},
           {"vfh_Converter", "epi_Module", true},
           {"vfh_DispRelator", "evc_Relator", false},
           {"vfh_BinRelator", "evc_Relator", false},
           {"vfh_BitCue", "evc_Cue", true},
           {"vfh_BitPatch64", "evc_Cue", false},
           {"vfh_BitPatch32", "evc_Cue", false},
           {"vfh_BitPatch16", "evc_Cue", false},
           {"vfh_PatchConverter", "epi_Module", false},
           {"vfh_BitPatch64Relator", "evc_Relator", false},
           {"vfh_SivRelator", "evc_Relator", false},
           {"vfh_AreaRelator", "evc_Relator", false},
           {"vfh_RegionClassifier", "epi_Module", true},
           {"vfh_ClassifierCascade", "ebs_Object", true},
           {"vfh_RFScalarMap", "ets_ScalarMap", true},
           {"vfh_BitImageCue", "evc_Cue", false},
           {"vfh_BitImageConverter", "epi_Module", false},
           {"vfh_BitImageRelator", "evc_Relator", false},
           {"vfh_AdvancedConverter", "epi_Module", true},
           {"vfh_TwinRelator", "evc_Relator", true},
           {"vfh_TwinCue", "evc_Cue", true},
           {"vfh_TwinConverter", "epi_Module", true},
           {"vfh_BitImgCue", "evc_Cue", true},
           {"vfh_BitImgConverter", "epi_Module", true},
           {"vfh_BitImgRelator", "evc_Relator", true},
           {"vfh_BitImgRigid32Relator", "evc_Relator", true},
           {"vfh_TwinArrRelator", "evc_ArrRelator", true},
           {"vfh_TwinCue1Relator", "evc_Relator", true},
           {"vfh_TwinCue2Relator", "evc_Relator", true},
           {"vfh_BitVecArrCue", "evc_Cue", true},
           {"vfh_BitVecArrCueRelator", "evc_Relator", true},
       }},
      {"vfr",
       0x401,
       57,
       vfr_create,
       {
           {"vfr_NoClass", "vfr_NoClass", false},
           {"vfr_VdeFaceFinder", "epi_Module", true},
           {"vfr_BckImgMDC", "epi_Module", false},
           {"vfr_DifImgMDC", "epi_Module", false},
           {"vfr_LinearLightCor", "epi_Module", false},
           {"vfr_ObjectSizeFilter", "epi_Module", false},
           {"vfr_SivCue", "evc_Cue", true},
           {"vfr_PoiMarker", "epi_Module", false},
           {"vfr_IdCueCollectionRelator", "evc_CueCollectionRelator", false},
           {"vfr_Identifier", "vfr_NoClass", false},
           {"vfr_Verifier", "vfr_NoClass", false},
           {"vfr_ToolkitGraphCreator", "epi_Module", true},
           {"vfr_VbfLandmarker", "epi_Module", true},
           {"vfr_VdeLandmarker", "epi_Module", true},
           {"vfr_InterlaceMotionCor", "epi_Module", false},
           {"vfr_FaceFinder", "epi_Module", true},
           {"vfr_ExperimentalConverter", "epi_Module", false},
           {"vfr_DispCueArrThrIndexRelator", "evc_DispSimRelator", false},
           {"vfr_RangePoiScanner", "epi_Module", false},
           {"vfr_AbsFocusSpcCueImg", "evc_CueImage", false},
           {"vfr_AbsPyrFocusSpcCueImg", "evc_CueImage", false},
           {"vfr_Converter", "epi_Module", true},
           {"vfr_LiveCheckModule", "epi_Module", true},
           {"vfr_GroupCue", "evc_CueCollection", true},
           {"vfr_GroupRelator", "evc_Relator", true},
           {"vfr_CpsCue", "evc_CueCollection", false},
           {"vfr_CscCue", "evc_CueCollection", false},
           {"vfr_ExperimentalCue", "evc_Cue", false},
           {"vfr_ExperimentalRelator", "evc_Relator", false},
           {"vfr_FusedConverter", "epi_Module", true},
           {"vfr_FusedCue", "epi_Module", true},
           {"vfr_FusedRelator", "evc_Relator", true},
           {"vfr_QualityFilter", "epi_Module", true},
           {"vfr_FeatureVectorCreator", "ebs_Object", false},
           {"vfr_GaborFeatureVectorCreator", "vfr_FeatureVectorCreator", true},
           {"vfr_DirectFeatureVectorCreator", "vfr_FeatureVectorCreator", true},
           {"vfr_FeatureVectorCreatorArr", "vfr_FeatureVectorCreator", true},
           {"vfr_HighResFeatureVectorCreator", "vfr_FeatureVectorCreator", true},
           {"vfr_AdvancedConverter", "epi_Module", true},
           {"vfr_CascadeRelator", "evc_Relator", false},
           {"vfr_FermiRelator", "evc_Relator", false},
           {"vfr_DummyRelator", "evc_Relator", false},
           {"vfr_ScalarMapRelator", "evc_Relator", true},
           {"vfr_ConfCue", "evc_Cue", false},
           {"vfr_ConfConverter", "epi_Module", false},
           {"vfr_DistanceRelator", "evc_Relator", false},
           {"vfr_VbfFaceFinder", "epi_Module", true},
           {"vfr_MirrorConverter", "epi_Module", false},
           {"vfr_MirrorCue", "evc_Cue", false},
           {"vfr_SowGrowClusterRelator", "evc_Relator", true},
           {"vfr_AdvancedSowGrowRelator", "evc_Relator", true},
           {"vfr_MultiPoseFaceDetector", "epi_Module", true},
           {"vfr_SowGrowClusterer", "evc_Clusterer", true},
           {"vfr_StdClusterRelator", "evc_ClusterRelator", true},
           {"vfr_SdkRelator", "evc_Relator", true},
           {"vfr_GradPhaseFeatureVectorCreator", "vfr_FeatureVectorCreator", true},
           {"vfr_SowGrowStampClusterer", "evc_Clusterer", true},
       }},
      {"vbs",
       0x400,
       1,
       vbs_create,
       {
           {"vbs_NoClass", "vbs_NoClass", false},
       }},
  };
  return libsL;
}

}  // namespace

// Looks up each expected row by id and compares the stored record with it. A row inserted in the
// middle of a real table shows up as a run of name mismatches from that index on.
TEST(EbsClassTablesTest, RowsOfTheFactoryLibraries) {
  for (const ClassTableLib& lib : classTableLibs()) {
    // Must be an ASSERT, because the loop below indexes rows up to count and would read past the
    // vector if the list were shorter. A mismatch ends the whole test, so the libraries after it
    // go unchecked.
    ASSERT_EQ(static_cast<int32>(lib.rows.size()), lib.count) << lib.prefix;
    for (int32 i = 0; i < lib.count; ++i) {
      const ClassTableRow& rowL = lib.rows[static_cast<size_t>(i)];
      // For row 2 of vcs this gives (0x426 << 12) | 2 = 0x426002. The OR acts as an addition as
      // long as the index fits in 12 bits, that is, up to 4095.
      const uint32 idL = (lib.libType << 12) | static_cast<uint32>(i);
      const ebs_ClassId& cidL = ebs_classId(idL);
      // The record carries its own id, so this catches a record that sits at the right index but
      // was initialised with another number.
      EXPECT_EQ(cidL.idE, idL) << rowL.name;
      // Compares characters. A plain EXPECT_EQ on two char pointers would compare addresses, which
      // can differ for equal text.
      EXPECT_STREQ(cidL.nameE, rowL.name) << lib.prefix << " " << i;
      EXPECT_STREQ(cidL.baseName(), rowL.base) << rowL.name;
      // Compares addresses on purpose: lookup by name and lookup by id must reach the same record,
      // not two records with equal contents.
      EXPECT_EQ(&ebs_classId(rowL.name), &cidL) << rowL.name;
    }
  }
}

// Tries each row's id on its own factory. A refusal must carry the exact expected text; an object
// must be of the right class, and its index is then tried again under a different library number.
// After the rows, ids whose index lies outside the table must give the other error, for a class
// that isn't registered.
TEST(EbsClassTablesTest, FactoriesCreateOnlyTheirBuiltClasses) {
  for (const ClassTableLib& lib : classTableLibs()) {
    // The errors open with the factory's signature. Messages are compared whole, so spacing counts
    // too: for vcs it reads "ert_Error ebs_Object* vcs_create( uint32 classIdA ): ".
    const std::string signatureL =
        std::string("ert_Error ebs_Object* ") + lib.prefix + "_create( uint32 classIdA ): ";
    for (int32 i = 0; i < lib.count; ++i) {
      const ClassTableRow& rowL = lib.rows[static_cast<size_t>(i)];
      const uint32 idL = (lib.libType << 12) | static_cast<uint32>(i);
      const std::string refusedL =
          signatureL + "creation of class '" + rowL.name + "' is disabled or not implemented";
      // Null doubles as the sign of a refusal: if the factory throws, the assignment in the lambda
      // never takes place and the pointer keeps this value.
      ebs_Object* objectL = nullptr;
      const std::string textL = tarselThrownText<ert_Error>([&] { objectL = lib.create(idL); });
      if (objectL == nullptr) {
        // A class that is not created, or one whose class is not built yet.
        EXPECT_EQ(textL, refusedL);
        // Nothing was allocated, so there is nothing to delete. The foreign-id check below is
        // skipped as well, which means it runs only for classes the factory really builds.
        continue;
      }
      // An EXPECT rather than an ASSERT, so that a failure here still reaches the delete below.
      EXPECT_TRUE(rowL.created) << rowL.name;
      EXPECT_EQ(objectL->classId().idE, idL) << rowL.name;
      // A new object starts with one reference, the one the caller holds.
      EXPECT_EQ(objectL->refCountE, 1) << rowL.name;
      // That single reference is the test's own, so the object is deleted directly.
      delete objectL;
      // The same index under another library part names this library's
      // class but builds nothing.
      const uint32 foreignL = (((lib.libType + 1) & 0xFFFFFu) << 12) | static_cast<uint32>(i);
      // The pointer still holds the address of the deleted object. Without this reset, a refusal
      // would leave it unchanged and the delete after the check would free the same object twice.
      objectL = nullptr;
      // Row 1 of vfv is a good example: the foreign id is 0x429001, which the registry knows as
      // vtr_Flow, yet vfv_create must refuse it under the name vfv_CueInfo. The factory thus picks
      // the name from the low 12 bits and builds only if the library part matches too.
      EXPECT_EQ(tarselThrownText<ert_Error>([&] { objectL = lib.create(foreignL); }), refusedL)
          << rowL.name;
      // Does nothing after the expected refusal, since deleting null is harmless. It frees the
      // object if the factory built one after all.
      delete objectL;
    }
    // One past the table, and any id with such an index whatever its
    // library part.
    for (uint32 idL : {(lib.libType << 12) | static_cast<uint32>(lib.count), 0xFFFFFFFFu,
                       0x000FFFu | (lib.libType << 12)}) {
      // For vcs the three ids are 0x426003, 0xFFFFFFFF and 0x426FFF; the last two both have index
      // 4095. The message gives the whole id in decimal, not just the index, so the first reads
      // 4349955. The text is matched letter by letter, spelling included.
      EXPECT_EQ(tarselThrownText<ert_Error>([&] { lib.create(idL); }),
                signatureL + "cannot create class of type number '" + std::to_string(idL) +
                    "' class is not registred");
    }
  }
}

// Covers isDerivedFrom, which the row checks don't touch, since they compare only the name of the
// direct base.
TEST(EbsClassTablesTest, RegisteredBases) {
  const ebs_ClassId& gaborL = ebs_classId("vfv_Gabor");
  // A class counts as derived from itself, so callers can use the one test for "this class or a
  // subclass".
  EXPECT_TRUE(gaborL.isDerivedFrom(gaborL));
  EXPECT_TRUE(gaborL.isDerivedFrom(ebs_classId("ebs_Object")));
  // None of these is on the path from vfv_Gabor to ebs_Object: the index 0 entry of its own
  // library, two classes beside it in the same table, and one from another library. Sharing a
  // library or sharing ebs_Object as a base must not be enough.
  for (const char* otherL : {"vfv_NoClass", "vfv_CueModel", "vfv_CueInfo", "vtr_Flow"}) {
    EXPECT_FALSE(gaborL.isDerivedFrom(ebs_classId(otherL))) << otherL;
  }
  // Takes two steps and changes library on the way: vfv_CompactFvc to vfv_CueModelFvc, then to
  // vfr_FeatureVectorCreator. Comparing the direct base alone would answer false.
  EXPECT_TRUE(ebs_classId("vfv_CompactFvc").isDerivedFrom(ebs_classId("vfr_FeatureVectorCreator")));
  // A single step, but the base again belongs to another library.
  EXPECT_TRUE(ebs_classId("vtr_MultiTracker").isDerivedFrom(ebs_classId("vde_Tracker")));
}
