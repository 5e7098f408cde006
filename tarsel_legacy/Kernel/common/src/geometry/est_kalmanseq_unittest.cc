// The Kalman filter base and the sequential Kalman filter.
#include "tarsel_legacy/Kernel/common/src/geometry/est_kalmanseq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// One state, at most |mexDimA| measurements, P = P0 = [[4]], R = 1 on the
// diagonal, F = 1.
est_KalmanSeq kalmanScalar(int32 mexDimA) {
  est_KalmanSeq filterL;
  filterL.setup(1, mexDimA, 0, 1, 1, 0);
  // setup leaves the covariance at zero, which would make the gain 0, so P is set by hand.
  filterL.stateCovE = etsMat({{4}});
  filterL.initStateCovE = filterL.stateCovE;
  for (int32 i = 0; i < mexDimA; ++i) filterL.setR(i, i, 1);
  // With order 1 only the first coefficient counts, so F is 1 for any time step.
  filterL.transCoeff(0, 0) = etsVec({1, 0});
  return filterL;
}

TEST(EstKalmanSeqTest, SequentialUpdates) {
  est_KalmanSeq filterL = kalmanScalar(2);
  filterL.setAbsMex(2, etsVec({1}));
  EXPECT_EQ(filterL.mexCountE, 1);
  EXPECT_TRUE(filterL.mexsUpdate());
  // K = 4 / 5 = 0.8: x = 1.6, P = (1 - 0.8)² 4 + 0.64 = 0.8.
  EXPECT_FLOAT_EQ(filterL.stateE[0], 1.6f);
  EXPECT_FLOAT_EQ(filterL.stateCovE[0][0], 0.8f);
  // The innovation is taken against the state before the correction, 2 − 0, not against 1.6.
  EXPECT_EQ(filterL.innovationE[0], 2);
  EXPECT_EQ(filterL.mexCountE, 0);
  // Two measurements of the same state: the second sees the state and the
  // covariance the first corrected (innovation 2 - 1.6), as one update
  // with both would: P = 1 / (1/4 + 2), x = 4 P.
  filterL = kalmanScalar(2);
  filterL.setAbsMex(2, etsVec({1}));
  filterL.setAbsMex(2, etsVec({1}));
  EXPECT_TRUE(filterL.mexsUpdate());
  // The second pass starts from x = 1.6 and P = 0.8: K = 0.8 / 1.8 = 4/9, so x = 1.6 + 4/9 · 0.4 =
  // 16/9 and P = (5/9)² · 0.8 + (4/9)² = 4/9.
  EXPECT_FLOAT_EQ(filterL.innovationE[1], 0.4f);
  EXPECT_FLOAT_EQ(filterL.stateCovE[0][0], 4.0f / 9);
  EXPECT_FLOAT_EQ(filterL.stateE[0], 16.0f / 9);
  // Nothing pending: true, nothing changes.
  const std::string beforeL = tarselValueBytes(filterL, esm_IO_BINARY);
  EXPECT_TRUE(filterL.mexsUpdate());
  // The stored form holds the model but not the state, so the state needs a check of its own
  // beside the byte comparison.
  EXPECT_FLOAT_EQ(filterL.stateE[0], 16.0f / 9);
  EXPECT_EQ(tarselValueBytes(filterL, esm_IO_BINARY), beforeL);
}

TEST(EstKalmanSeqTest, MeasurementsAndNoiseThatDoNotFit) {
  est_KalmanSeq filterL = kalmanScalar(2);
  // Gathers the printed reports, which unlike the thrown errors do not interrupt the call; it also
  // serves the three-measurement filter below.
  TarselMessageSink sinkL;
  filterL.setR(0, 1, 5);
  EXPECT_EQ(filterL.mexNoiseCovE[0][1], 0);
  // A Jacobian of another size than n is reported and still collected as a
  // row of n values.
  filterL.setAbsMex(1, etsVec({1, 0}));
  EXPECT_EQ(filterL.mexCountE, 1);
  // The surplus 0 of {1, 0} is dropped to fit n = 1.
  EXPECT_EQ(etsValues(filterL.mexJacobianE[0]), (std::vector<float>{1}));
  ASSERT_EQ(sinkL.texts().size(), 2u);
  EXPECT_EQ(sinkL.texts()[0],
            "est_KalmanSeq::setR( * ) : addressing an off-diagonal element in the measurement "
            "covariance matrix");
  EXPECT_EQ(sinkL.texts()[1],
            "void est_KalmanSeq::setAbsMex( float absA, ets_FloatVec cA ): jacobian of "
            "measurement equation has wrong size");
  // The misfit above counts as pending, so this one fills the second and last place and the next
  // call must throw.
  filterL.setAbsMex(1, etsVec({1}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { filterL.setAbsMex(1, etsVec({1})); }),
            "ert_RangeError void est_KalmanSeq::setAbsMex( float absA, ets_FloatVec cA ): more "
            "than 2 measurements");
  // The refused measurement has not moved the count.
  EXPECT_EQ(filterL.mexCountE, 2);
  // A diagonal index passes the sequential filter's own test, so the range error comes from the
  // base's setMexNoiseCov.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { filterL.setR(2, 2, 1); }),
            "ert_RangeError void est_Kalman::setMexNoiseCov( int32 rowA, int32 colA, float "
            "valueA ): element (2, 2) is outside the 2 x 2 matrix");
  // The vector form collects at most m, reporting the rest.
  est_KalmanSeq threeL = kalmanScalar(3);
  // Five values meet m = 3: the first three are collected and the call returns normally with one
  // report.
  threeL.setAbsMex(etsVec({1, 2, 3, 4, 5}), etsMat({{1}, {1}, {1}, {1}, {1}}));
  EXPECT_EQ(threeL.mexCountE, 3);
  EXPECT_EQ(etsValues(threeL.mexE), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(sinkL.texts().back(),
            "void est_KalmanReg::setAbsMex( const ets_FloatVec& absA, const ets_FloatMat& cA ) : "
            "ignoring all measurements that exceed the max number 3");
  // A filter read while measurements were pending cannot process more than
  // it has room for.
  threeL.resizeMexNoiseCov(1);
  // Only R has shrunk. Its single row is too few for three pending measurements, although the
  // Jacobian still has three rows.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { threeL.mexsUpdate(); }),
            "ert_RangeError bool est_KalmanSeq::mexsUpdate(): 3 pending measurements, room for 3");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { threeL.resizeMexNoiseCov(4); }),
            "ert_Error void est_Kalman::resizeMexNoiseCov( int32 ) : can't blow up the measurement "
            "matrix to a size greater than the intial size.");
}

TEST(EstKalmanSeqTest, TimeUpdates) {
  est_KalmanSeq filterL;
  filterL.setup(1, 1, 1, 2, 1, 0);
  // F = 1 + 0.5 dt: the third coefficient is not used. Q = 0.25.
  filterL.transCoeff(0, 0) = etsVec({1, 0.5f, 7});
  filterL.procNoiseCovCoeff(0, 0) = etsVec({0.25f, 0});
  filterL.controlInputE = etsMat({{1}});
  filterL.controlE = etsVec({0.5f});
  filterL.stateE = etsVec({1});
  filterL.stateCovE = etsMat({{1}});
  // setup left the matrices dirty, so this call builds them: F = 1 + 0.5 · 2 = 2, x = 2 · 1 + 1 ·
  // 0.5 = 2.5 and P = 2 · 1 · 2 + 0.25 = 4.25.
  filterL.timeUpdate(2);
  EXPECT_EQ(filterL.dTE, 2);
  EXPECT_FALSE(filterL.matricesDirtyE);
  EXPECT_EQ(filterL.stateE[0], 2.5f);              // F x + B u
  EXPECT_EQ(filterL.stateCovE[0][0], 4.25f);       // F P F + Q
  // Within 1e-6 of dTE the matrices stay, unless they are marked dirty.
  filterL.transCoeff(0, 0) = etsVec({3, 0, 0});
  // Changing a coefficient does not mark the matrices dirty, so the old F = 2 still applies: x = 2
  // · 2.5 + 0.5 = 5.5. With the new one, F would be 3.
  filterL.timeUpdate(2 + 5e-7f);
  EXPECT_EQ(filterL.transE[0][0], 2);
  EXPECT_EQ(filterL.dTE, 2);
  EXPECT_EQ(filterL.stateE[0], 5.5f);
  filterL.matricesDirtyE = true;
  // The time step equals dTE, so only the dirty flag can cause this rebuild.
  filterL.timeUpdate(2);
  EXPECT_EQ(filterL.transE[0][0], 3);
  // The flag is clear again after the last rebuild; here the step of 0.5 away from dTE is what
  // triggers the new one.
  filterL.timeUpdate(2.5f);
  EXPECT_EQ(filterL.dTE, 2.5f);
  filterL.transCoeffOrderE = 0;
  // With order 0 the sum has no terms, so F becomes 0 whatever the coefficients hold.
  filterL.buildMatrices();
  EXPECT_EQ(filterL.transE[0][0], 0);
  // An explicit transition (class 1): only B u moves the state, and
  // P = Φ P Φᵀ + Q.
  filterL.systemClassE = 1;
  filterL.transitionE = etsMat({{-2}});
  filterL.stateE = etsVec({1});
  filterL.stateCovE = etsMat({{1}});
  filterL.timeUpdate(2.5f);
  // 1 + 0.5: had Φ been applied to the state it would be −1.5, and with the zero F from above 0.5.
  EXPECT_EQ(filterL.stateE[0], 1.5f);
  // (−2) · 1 · (−2) + 0.25; Q still comes from its coefficients when the transition is explicit.
  EXPECT_EQ(filterL.stateCovE[0][0], 4.25f);
}

TEST(EstKalmanSeqTest, StoredForms) {
  est_init();
  est_KalmanSeq filterL = kalmanScalar(1);
  filterL.systemClassE = 2;
  filterL.dTE = 0.5f;
  // With u = 0 the control input is still written as one row without values, so its width can be
  // read back as 0. The state, its covariance and pending measurements do not appear in the text.
  EXPECT_EQ(tarselValueBytes(filterL, esm_IO_ASCII),
            "est_KalmanSeq est_Kalman version = 1.00\n"
            "system class   =2\n"
            "init state cov =ets_FloatMat ets_FloatVecArr version = 1.00\nsize = 1 (\n"
            "ets_FloatVec size = 1 ( 4 ) )\n"
            "mex noise cov  =ets_FloatMat ets_FloatVecArr version = 1.00\nsize = 1 (\n"
            "ets_FloatVec size = 1 ( 1 ) )\n"
            "control input  =ets_FloatMat ets_FloatVecArr version = 1.00\nsize = 1 (\n"
            "ets_FloatVec size = 0 (  ) )\n"
            "transCoeff[0][0] = ets_FloatVec size = 2 ( 1, 0 )\n"
            "procNoiseCovCoeff[0][0] = ets_FloatVec size = 2 ( 0, 0 )\n"
            "dTE =                    0.5\n"
            "trans coeff order =      1\n"
            "proc noise coeff order = 1\n"
            "state pred coeff order = 0\n"
            "est_KalmanSeq version = 1.00\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(filterL, typeL);
    // Writes, reads and writes again; equal bytes show that no stored field is lost or altered in
    // either form.
    EXPECT_EQ(tarselValueBytes(tarselValueRead<est_KalmanSeq>(bytesL, typeL), typeL), bytesL);
  }
  // Reading sizes the filter from P0, R and B.
  est_KalmanSeq fourL;
  fourL.setup(4, 2, 1, 1, 1, 3);
  fourL.initStateCovE.setIdentity(4);
  // A value off the identity pattern shows that P0 is really read and not just set to a default.
  fourL.initStateCovE[2][2] = 7;
  est_KalmanSeq readL = tarselValueRead<est_KalmanSeq>(tarselValueBytes(fourL, esm_IO_ASCII),
                                                       esm_IO_ASCII);
  EXPECT_EQ(readL.stateDimE, 4);
  EXPECT_EQ(readL.mexDimE, 2);
  EXPECT_EQ(readL.controlDimE, 1);
  // The state is not stored, so a filter that has been read starts from zero.
  EXPECT_EQ(etsValues(readL.stateE), (std::vector<float>{0, 0, 0, 0}));
  // P starts as the P0 that was read; the current covariance of fourL was left at zero and is not
  // what is compared.
  EXPECT_TRUE(readL.stateCovE == fourL.initStateCovE);
  EXPECT_EQ(readL.mexJacobianE.height(), 2);
  EXPECT_EQ(readL.statePredCoeffE.sizeE, 4);
  EXPECT_EQ(readL.statePredCoeffE[3].sizeE, 4);
  // The trimmed labels are read as well as the padded ones.
  std::string textL = tarselValueBytes(filterL, esm_IO_ASCII);
  // 16 and, below, 11 are the lengths of the text searched for, so only the label and its padding
  // are replaced.
  textL.replace(textL.find("system class   ="), 16, "system class = ");
  textL.replace(textL.find("dTE =      "), 11, "dTE = ");
  // dTE comes after both changed labels, so getting its value shows that both were accepted.
  EXPECT_EQ(tarselValueRead<est_KalmanSeq>(textL, esm_IO_ASCII).dTE, 0.5f);
  // A clone is made by the estimation library's factory.
  ebs_ObjectPtr cloneL = filterL.clone();
  ASSERT_TRUE(cloneL);
  EXPECT_EQ(tarselValueBytes(*cloneL, esm_IO_BINARY), tarselValueBytes(filterL, esm_IO_BINARY));
  // The cast selects the assignment from a general object; the virtual call still reaches the
  // sequential filter's override, which names both classes.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(readL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& est_KalmanSeq::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'ebs_IntObj&' into 'est_KalmanSeq&'");
}

TEST(EstKalmanSeqTest, TheFactoryCreatesTheSequentialFilter) {
  est_init();
  ebs_ObjectPtr filterL;
  filterL.adoptNew(est_create(0xC00A));
  ASSERT_TRUE(filterL);
  // adoptNew takes over the reference the new object came with; a count of 2 would mean it had
  // added one, and the object would leak.
  EXPECT_EQ(filterL->refCountE, 1);
  EXPECT_STREQ(filterL->classId().nameE, "est_KalmanSeq");
  EXPECT_TRUE(filterL->isA(est_Kalman::staticClassId()));
  // Two different refusals: 0xC008 is a known class that cannot be created because it is abstract,
  // while 0xC014, printed in decimal as 49172, has no entry.
  const struct {
    uint32 id;
    const char* text;
  } casesL[] = {
      {0xC008, "creation of class 'est_Kalman' is disabled or not implemented"},
      {0xC014, "cannot create class of type number '49172' class is not registred"},
  };
  for (const auto& c : casesL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { est_create(c.id); }),
              std::string("ert_Error ebs_Object* est_create( uint32 classIdA ): ") + c.text);
  }
}

TEST(EstKalmanSeqTest, StoredFormsThatAreRefused) {
  est_init();
  const std::string goodL = tarselValueBytes(kalmanScalar(1), esm_IO_ASCII);
  const std::string readL = "ert_Error esm_InStream& est_Kalman::read( esm_InStream& inA ): ";
  // Each case spoils one spot of a good text. The two orders lie on either side of the permitted
  // range; the last case fails at a label, before the filter's own checks, and so has another
  // prefix.
  const struct {
    std::string from, to, error;
  } casesL[] = {
      {"ets_FloatVec size = 1 ( 4 ) )", "ets_FloatVec size = 2 ( 4, 1 ) )",
       readL + "init state cov is 1 x 2, not square"},
      {"size = 1 (\nets_FloatVec size = 1 ( 1 ) )",
       "size = 2 (\nets_FloatVec size = 1 ( 1 ), ets_FloatVec size = 1 ( 2 ) )",
       readL + "mex noise cov is 2 x 1, not square"},
      {"state pred coeff order = 0", "state pred coeff order = 2000000000",
       readL + "state pred coeff order = 2000000000 is outside [0, 1024]"},
      {"state pred coeff order = 0", "state pred coeff order = -1",
       readL + "state pred coeff order = -1 is outside [0, 1024]"},
      {"procNoiseCovCoeff[0][0] =", "procNoiseCovCoeff[0][1] =",
       "ert_Error void esm_InStream::check( const char* stringA ): string 'procNoiseCovCoeff[0][0] "
       "=' does not match with stream content 'procNoiseCovCoeff[0][1] '"},
  };
  for (const auto& c : casesL) {
    std::string textL = goodL;
    // Stops the test if the stored form no longer contains the text, as replacing at npos would
    // throw std::out_of_range.
    ASSERT_NE(textL.find(c.from), std::string::npos) << c.from;
    textL.replace(textL.find(c.from), c.from.size(), c.to);
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselValueRead<est_KalmanSeq>(textL, esm_IO_ASCII); }),
              c.error);
  }
  // A coefficient vector with fewer values than the order is read as it
  // stands; F takes the terms it holds (none here: F = 0).
  std::string shortL = goodL;
  const std::string coeffL = "transCoeff[0][0] = ets_FloatVec size = 2 ( 1, 0 )";
  ASSERT_NE(shortL.find(coeffL), std::string::npos);
  shortL.replace(shortL.find(coeffL), coeffL.size(), "transCoeff[0][0] = ets_FloatVec size = 0 ( )");
  est_KalmanSeq shortFilterL = tarselValueRead<est_KalmanSeq>(shortL, esm_IO_ASCII);
  // The state read is 0 and would stay 0 under any F, so it is set to 2 to make F = 0 visible.
  shortFilterL.stateE[0] = 2;
  shortFilterL.timeUpdate(1);
  EXPECT_EQ(shortFilterL.stateE[0], 0);
  std::string newerL = goodL;
  // The last "1.00" belongs to the record of est_KalmanSeq; searching from the front would change
  // the base's version instead.
  newerL.replace(newerL.rfind("1.00"), 4, "1.01");
  // Version 1.01 is reported as 101, the scale on which the filter's own version is 100.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<est_KalmanSeq>(newerL, esm_IO_ASCII); })
                .find("into class 'est_KalmanSeq'\nversion number '101'"),
            std::string::npos);
}

}  // namespace
