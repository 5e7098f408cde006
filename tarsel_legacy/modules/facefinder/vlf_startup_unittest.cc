/*
 * Checks the class factory by id: each listed id must give an object that reports that same id,
 * and the others must raise an ert_Error whose text tells a refused class from an unknown number.
 */
#include "tarsel_legacy/modules/facefinder/vlf_startup.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(VlfStartupTest, CreatesValueClassesAndRefusesTheRest) {
  for (uint32 idL : {0x425002u, 0x425003u, 0x425004u, 0x425005u, 0x425007u, 0x425009u, 0x42500Bu,
                     0x42500Cu, 0x42500Du, 0x42500Eu, 0x42500Fu, 0x425010u, 0x425011u, 0x425015u,
                     0x425017u, 0x425018u, 0x425019u}) {
    ebs_ObjectPtr objectL;
    objectL.adoptNew(vlf_create(idL));
    // A null pointer has to end the test here, since the next line dereferences it.
    ASSERT_TRUE(objectL);
    EXPECT_EQ(objectL->classId().idE, idL);
  }
  const std::string prefixL = "ebs_Object* vlf_create( uint32 classIdA ): ";
  EXPECT_NE(tarselThrownText<ert_Error>([] { vlf_create(0x425001); })
                .find(prefixL + "creation of class 'vlf_Feature' is disabled or not implemented"),
            std::string::npos);
  for (uint32 idL : {0x425006u, 0x425008u, 0x42500Au}) {
    EXPECT_NE(tarselThrownText<ert_Error>([idL] { vlf_create(idL); }).find("disabled"),
              std::string::npos)
        << idL;
  }
  // One past 0x425019, the highest id created above; the text gives the id in decimal, here
  // 4345882.
  EXPECT_NE(tarselThrownText<ert_Error>([] { vlf_create(0x42501A); })
                .find(prefixL + "cannot create class of type number '" + std::to_string(0x42501A) +
                      "' class is not registred"),
            std::string::npos);
}
