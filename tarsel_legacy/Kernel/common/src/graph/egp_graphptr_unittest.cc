/*
 * Checks which objects a graph pointer accepts and which stored forms it reads and writes. Each
 * test calls egp_init() before it uses graph classes. Reading is checked by what stays in the
 * stream as well as by the pointer, and writing by comparing the bytes with those of the graph
 * itself.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphptr.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"

namespace {

TEST(EgpGraphPtrTest, AcceptsOnlyGraphs) {
  egp_init();
  EXPECT_STREQ(egp_GraphPtr::graphClassId().nameE, "egp_Graph");
  egp_GraphPtr graphL;
  ebs_ObjectPtr intL;
  intL.create(ebs_IntObj::staticClassId());
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { graphL = intL; }),
            "ert_Error egp_GraphPtr& egp_GraphPtr::operator=( const "
            "ebs_ObjectPtr& objectPtrA ): cannot convert 'ebs_IntObj&' into "
            "'egp_Graph&'");
  EXPECT_FALSE(graphL);
  // A count of 1 shows that the refused assignment kept no share in the object; intL is still its
  // sole owner.
  EXPECT_EQ(intL->refCountE, 1);
  graphL = ebs_ObjectPtr();
  EXPECT_FALSE(graphL);
}

TEST(EgpGraphPtrTest, ReadsNothingWithoutAGraph) {
  egp_init();
  // Text: a word of another class is left in the stream.
  const char textL[] = "ebs_IntObj 4 ";
  // The size leaves out the terminating null of the literal, so the stream holds the text alone.
  esm_InMemStream textInL(textL, sizeof(textL) - 1, esm_IO_ASCII);
  egp_GraphPtr graphL;
  graphL.read(textInL);
  EXPECT_FALSE(graphL);
  // Reading the whole object, class word included, only works if the pointer consumed nothing.
  ebs_IntObj valueL;
  valueL.read(textInL);
  EXPECT_EQ(valueL.valueE, 4);
  // Binary: a false flag, and nothing more is consumed.
  const char binaryL[] = {0, 9};
  esm_InMemStream binaryInL(binaryL, 2, esm_IO_BINARY);
  graphL.read(binaryInL);
  EXPECT_FALSE(graphL);
  EXPECT_EQ(binaryInL.tell(), 1);
}

TEST(EgpGraphPtrTest, WritesTheFormItReads) {
  egp_init();
  egp_GraphPtr graphL;
  ebs_ObjectPtr spatialL;
  spatialL.create(ebs_classId(0x700E));
  graphL = spatialL;
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(graphL, typeL);
    const std::string graphBytesL = tarselValueBytes(*graphL, typeL);
    // Binary puts one byte of value 1 before the graph's own bytes; text adds nothing.
    EXPECT_EQ(bytesL, typeL == esm_IO_ASCII ? graphBytesL : std::string(1, '\1') + graphBytesL);
    egp_GraphPtr readL;
    tarselReadValue(readL, bytesL, typeL);
    ASSERT_TRUE(readL) << typeL;
    EXPECT_STREQ(readL->classId().nameE, "egp_SpatialGraph");
    EXPECT_TRUE(*readL == *graphL) << typeL;
    // An empty pointer: nothing in text, a false flag in binary.
    const std::string emptyL = tarselValueBytes(egp_GraphPtr(), typeL);
    EXPECT_EQ(emptyL, typeL == esm_IO_ASCII ? std::string() : std::string(1, '\0'));
    // The pointer starts with a graph, so this shows that reading an empty form releases what was
    // held.
    egp_GraphPtr emptyReadL = graphL;
    tarselReadValue(emptyReadL, emptyL, typeL);
    EXPECT_FALSE(emptyReadL) << typeL;
  }
}

}  // namespace
