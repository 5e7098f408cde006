/*
 * Checks that image pointers get the right class by type number, by class record and from streams,
 * and that a refused request leaves the held image alone. The later tests cover the class factory
 * behind those pointers and the stored size of images without columns. Each test calls eim_init
 * before it creates objects, because creation by class goes through the registered libraries.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_stereoimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EimImagePtrTest, CreateByImageType) {
  eim_init();
  // imageTypeE is the type the new image reports. It differs from the requested typeE in two rows:
  // 256 reports 257 and 512 reports 513.
  struct Case {
    int32 typeE;
    const char* classE;
    int32 imageTypeE;
  };
  const Case casesL[] = {
      {1, "eim_ByteImage", 1},        {2, "eim_FloatImage", 2},        {3, "eim_ComplexImage", 3},
      {4, "eim_AbsPhaseImage", 4},    {6, "eim_RGBByteImage", 6},      {9, "eim_SegmLCByteImage", 9},
      {10, "eim_IntImage", 10},       {11, "eim_ShortImage", 11},      {256, "eim_PyramidalImage", 257},
      {257, "eim_PyramidalImage", 257}, {512, "eim_StereoImage", 513}, {520, "eim_StereoImage", 520},
      {769, "eim_StereoImage", 769},
  };
  for (const Case& caseL : casesL) {
    eim_ImagePtr ptrL;
    ptrL.create(static_cast<eim_ImageType>(caseL.typeE));
    EXPECT_STREQ(ptrL->classId().nameE, caseL.classE) << caseL.typeE;
    EXPECT_EQ(ptrL->imageType(), caseL.imageTypeE) << caseL.typeE;
    EXPECT_EQ(ptrL->width(), 0);
    // A count of 1 shows that the temporary pointer inside create has given up its reference.
    EXPECT_EQ(ptrL->refCountE, 1);
  }
  eim_ImagePtr keptL;
  keptL.create(static_cast<eim_ImageType>(1));
  // The address is kept for comparison: an unchanged address after each refused create proves that
  // the held image was not replaced.
  const eim_Image* heldL = keptL.image();
  // Kinds without a class here are refused by name; a type without a name
  // fails in the naming.
  const struct {
    // Each text is a fragment searched for in the whole message. The row for 0 expects the message
    // of the name lookup, as create fails while it builds its own message.
    int32 type;
    const char* error;
  } refusedL[] = {
      {5, "unhandled type 'JetImage'"},
      {7, "unhandled type 'RGBFloatImage'"},
      {8, "unhandled type 'UVByteImage'"},
      {1024, "unhandled type 'ImageSequence'"},
      {0, "eim_ImageType imageTypeA ): undefined image type"},
  };
  for (const auto& c : refusedL) {
    const std::string errorL = tarselThrownText<ert_Error>(
        [&] { keptL.create(static_cast<eim_ImageType>(c.type)); });
    EXPECT_NE(errorL.find(c.error), std::string::npos) << errorL;
    EXPECT_EQ(keptL.image(), heldL);
  }
}

TEST(EimImagePtrTest, WrongObjectsAndLoading) {
  eim_init();
  eim_ImagePtr ptrL;
  ptrL.create(static_cast<eim_ImageType>(1));
  const eim_Image* heldL = ptrL.image();
  ebs_ObjectPtr vecL;
  // A float vector is a registered object but no image, so it serves as the wrong object for both
  // assignment and load.
  vecL.create(ets_FloatVec::staticClassId());
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ptrL = vecL; }),
            "ert_Error eim_ImagePtr& eim_ImagePtr::operator=( const ebs_ObjectPtr& objectPtrA ): "
            "pointer references wrong object 'ets_FloatVec'");
  EXPECT_EQ(ptrL.image(), heldL);

  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string vecBytesL = tarselObjectBytes(*vecL, typeL);
    esm_InMemStream notImageL(vecBytesL.data(), static_cast<int64>(vecBytesL.size()), typeL);
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { ptrL.load(notImageL); }),
              "ert_Error esm_InStream& eim_ImagePtr::load( esm_InStream& inA ): unsupported file "
              "format");
    EXPECT_EQ(ptrL.image(), heldL);
    const std::string imageBytesL = tarselObjectBytes(eim_ByteImage(3, 1), typeL);
    esm_InMemStream imageL(imageBytesL.data(), static_cast<int64>(imageBytesL.size()), typeL);
    ptrL.load(imageL);
    EXPECT_EQ(ptrL->width(), 3);
    // A successful load puts a new object in the pointer, so the expected address moves on with
    // it; the binary pass then checks its refused load against the image loaded in the ASCII pass.
    heldL = ptrL.image();
  }
  // A plain PGM picture of 2 by 1 pixels: image data, but without a stored class, so load refuses
  // it as well.
  const std::string pgmL = "P5\n2 1\n255\nab";
  esm_InMemStream fileL(pgmL.data(), static_cast<int64>(pgmL.size()), esm_IO_ASCII);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { ptrL.load(fileL); }).find("unsupported file format"),
            std::string::npos);
}

TEST(EimStartupTest, FactoryCreatesEveryMarkedClass) {
  eim_init();
  // The second call must not register the library again; the count of 1 below would become 2.
  eim_init();
  int32 eimLibsL = 0;
  for (int32 i = 0; i < ebs_registeredLibCount(); ++i) {
    if (ebs_registeredLib(i).typeE == 4) ++eimLibsL;
  }
  EXPECT_EQ(eimLibsL, 1);
  for (uint32 idL : {0x4001u, 0x4005u, 0x4006u, 0x4008u, 0x4009u, 0x400Du, 0x4010u, 0x4012u,
                     0x4013u, 0x4015u, 0x4016u, 0x4017u, 0x4019u, 0x401Au, 0x401Cu, 0x401Du}) {
    ebs_Object* objectL = eim_create(idL);
    ASSERT_NE(objectL, nullptr) << idL;
    EXPECT_EQ(objectL->classId().idE, idL);
    // The factory returns a bare object that already counts one reference. No pointer adopts it
    // here, so the loop deletes it itself.
    EXPECT_EQ(objectL->refCountE, 1);
    if (idL == 0x4005u) {
      EXPECT_EQ(static_cast<eim_ByteImage*>(objectL)->compressionTypeE, eim_4x4_PATCH);
    }
    delete objectL;
  }
  struct Case {
    uint32 idE;
    const char* textE;
  };
  // Numbers the factory refuses: three have a record but no creation, and 0x401F has no record.
  // The last message prints the number in decimal, 0x401F being 16415.
  for (const Case& caseL :
       {Case{0x400B, "creation of class 'eim_HistEqualization' is disabled or not implemented"},
        Case{0x400E, "creation of class 'removed' is disabled or not implemented"},
        Case{0x4003, "creation of class 'eim_BackgrSuppr' is disabled or not implemented"},
        Case{0x401F, "cannot create class of type number '16415' class is not registred"}}) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { eim_create(caseL.idE); }),
              std::string("ert_Error ebs_Object* eim_create( uint32 classIdA ): ") + caseL.textE);
  }
}

}  // namespace

namespace {

// An image of no columns and very many rows writes its sizes only, in every
// array image kind (a stored form of a few bytes must not grow without
// bound when written back).
TEST(EimImagePtrTest, EmptyRowsWriteNothing) {
  eim_init();
  // With a million rows, even a single separator byte per row would make 1000000 bytes, far over
  // the limit of 200.
  for (int32 typeL : {1, 2, 3, 4, 6, 10, 11}) {
    eim_ImagePtr ptrL;
    ptrL.create(static_cast<eim_ImageType>(typeL));
    ptrL->size(0, 1000000);
    EXPECT_LT(tarselObjectBytes(*ptrL, esm_IO_ASCII).size(), 200u) << typeL;
  }
  // Type number 8 is refused by create, so this kind is made through its class record and then
  // shared with the image pointer by assignment.
  ebs_ObjectPtr uvL;
  uvL.create(ebs_classId("eim_UVByteImage"));
  eim_ImagePtr ptrL;
  ptrL = uvL;
  ptrL->size(0, 1000000);
  EXPECT_LT(tarselObjectBytes(*ptrL, esm_IO_ASCII).size(), 200u);
}

}  // namespace
