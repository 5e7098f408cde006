// The linear algebra of tarseltool: decompositions, solutions and the
// sequential Kalman filter on stored matrices and filters, printed as
// plain numbers for the numpy check (tarseltool_linalg.py).
#ifndef DEMO_TARSELTOOL_LINALG_H_
#define DEMO_TARSELTOOL_LINALG_H_

// argv[0] is the command after "linalg": svd, eig, inverse and cholesky
// take a stored ets_FloatMat; solve a stored ets_FloatMat and a stored
// ets_FloatVec; kalman a stored est_KalmanSeq and a measurement list.
// 0 after the output; 2 for unknown arguments. Library errors are thrown.
int tarselRunLinalg(int argc, char** argv);

#endif  // DEMO_TARSELTOOL_LINALG_H_
