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
  EXPECT_EQ(intL->refCountE, 1);
  graphL = ebs_ObjectPtr();
  EXPECT_FALSE(graphL);
}

TEST(EgpGraphPtrTest, ReadsNothingWithoutAGraph) {
  egp_init();
  // Text: a word of another class is left in the stream.
  const char textL[] = "ebs_IntObj 4 ";
  esm_InMemStream textInL(textL, sizeof(textL) - 1, esm_IO_ASCII);
  egp_GraphPtr graphL;
  graphL.read(textInL);
  EXPECT_FALSE(graphL);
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

}  // namespace
