// The common base of the Kalman filters: the model (dimensions, transition
// and process noise as polynomials in the time step, control input,
// measurement noise, initial state covariance), the filter state, the
// measurements collected since the last measurement update, the stored
// form and the standard time update. The variants supply the measurement
// update, the scalar measurement input and the access to the measurement
// noise. Dimensions: n (state), m (most scalar measurements per update),
// u (control input). The fields are the clients'.
#ifndef TARSEL_GEOMETRY_EST_KALMAN_H_
#define TARSEL_GEOMETRY_EST_KALMAN_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

class est_Kalman : public ebs_Object {
 public:
  // All dimensions and orders 0, all flags set.
  est_Kalman() = default;
  est_Kalman(const est_Kalman& kalmanA) : ert_RefCounted(), ebs_Object(kalmanA) {
    operator=(kalmanA);
  }
  ~est_Kalman() override = default;

  // Accepts filters and hands them to the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The version record "est_Kalman version = 1.00", then "system class",
  // "init state cov", "mex noise cov", "control input", the coefficient
  // vectors "transCoeff[i][j]" and "procNoiseCovCoeff[i][j]", "dTE" and
  // the three orders; text one value a line. Reading sizes the filter from
  // the matrices read (n = the width of P0, m = the width of R, u = the
  // width of B) and rejects a P0 or an R that is not square, coefficient
  // vectors shorter than their order and a state prediction order outside
  // [0, 1024]; a filter that fails to read is left partly read.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The filter's own operations, in slot order.
  // Copies every field but the explicit transition matrix.
  virtual est_Kalman& operator=(const est_Kalman& kalmanA);
  virtual void timeUpdate(float dtA) = 0;
  // Consumes the collected measurements.
  virtual bool mexsUpdate() = 0;
  // Prepares the variant's derived quantities once the model is set or
  // read.
  virtual void init() = 0;
  // Collects absA[i] with row i of |cA| for i < min(m, size of absA); a
  // longer absA is reported through ebs_printf.
  virtual void setAbsMex(const ets_FloatVec& absA, const ets_FloatMat& cA);
  // Collects one measurement.
  virtual void setAbsMex(float absA, ets_FloatVec cA) = 0;
  virtual void setR(int32 rowA, int32 colA, float valueA) = 0;

  // Sets the dimensions and orders and sizes every vector and matrix with
  // zeros; marks the matrices dirty and both noise matrices changed.
  void setup(int32 stateDimA, int32 mexDimA, int32 controlDimA, int32 transOrderA,
             int32 procNoiseOrderA, int32 statePredOrderA);
  // R[row][col] = value; an element outside R throws ert_RangeError.
  void setMexNoiseCov(int32 rowA, int32 colA, float valueA);
  // R becomes k × k; k above m throws.
  void resizeMexNoiseCov(int32 sizeA);
  // F and Q from their coefficients: F[i][j] = Σ c[k] dt^k over the first
  // trans coeff order terms (Q likewise); clears the dirty flag.
  void buildMatrices();
  // x = F x for the system classes whose transition is not explicit, then
  // x += B u.
  void predictState();
  // P = F P Fᵀ + Q, or Φ P Φᵀ + Q for an explicit transition.
  void predictCov();

  // The coefficient vectors of F[i][j] and Q[i][j].
  ets_FloatVec& transCoeff(int32 iA, int32 jA) { return transCoeffE[iA * stateDimE + jA]; }
  ets_FloatVec& procNoiseCovCoeff(int32 iA, int32 jA) {
    return procNoiseCovCoeffE[iA * stateDimE + jA];
  }

  // The record "est_Kalman" (0xc008).
  static const ebs_ClassId& staticClassId();

  // Bit 0: the transition is the explicit Φ; bit 1: the measurement is
  // linearised around a predicted measurement.
  int32 systemClassE = 0;
  int32 stateDimE = 0;
  int32 mexDimE = 0;
  int32 controlDimE = 0;
  // The time step for which F and Q were built.
  float dTE = 0;
  ets_FloatMat controlInputE;
  ets_FloatMat mexNoiseCovE;
  ets_FloatMat initStateCovE;
  // n × n coefficient vectors, row by row.
  ert_TmplArr<ets_FloatVec> transCoeffE;
  int32 transCoeffOrderE = 0;
  ert_TmplArr<ets_FloatVec> procNoiseCovCoeffE;
  int32 procNoiseCoeffOrderE = 0;
  // Kept for the variants; not stored.
  ert_TmplArr<ets_FloatVec> statePredCoeffE;
  int32 statePredCoeffOrderE = 0;
  // The measurements collected since the last measurement update, and
  // their number at the last one.
  int32 mexCountE = 0;
  int32 lastMexCountE = 0;
  ets_FloatVec stateE;
  ets_FloatVec controlE;
  ets_FloatVec mexE;
  ets_FloatVec innovationE;
  ets_FloatMat stateCovE;
  ets_FloatMat gainE;
  ets_FloatMat transE;
  ets_FloatMat procNoiseCovE;
  // Row k: the Jacobian row of measurement k.
  ets_FloatMat mexJacobianE;
  ets_FloatVec mexPredE;
  // 0: no update yet, 1: a measurement update, 2: a time update.
  int32 lastUpdateE = 0;
  bool matricesDirtyE = true;
  bool mexNoiseChangedE = true;
  bool initStateCovChangedE = true;
  // The explicit transition Φ, set by the client; neither stored nor
  // copied.
  ets_FloatMat transitionE;

 protected:
  // The time update of the sequential and the regular filter: F and Q
  // rebuilt when dt differs from dTE by more than 1e-6 or they are dirty,
  // then the state and the covariance predicted.
  void standardTimeUpdate(float dtA);
};

// The Jacobian |cA| of a measurement as a row of H: n values. One of
// another size is reported through ebs_printf with |wrongSizeTextA| (the
// filter's own text) and still collected, its values past n dropped and
// missing ones 0, so that cA · x and the update see the same row.
ets_FloatVec est_kalmanJacobianRow(const est_Kalman& filterA, const ets_FloatVec& cA,
                                   const char* wrongSizeTextA);

#endif  // TARSEL_GEOMETRY_EST_KALMAN_H_
