// The estimators of tarseltool: the regular and the square-root Kalman
// filter over a list of measurements, and the training and recall of
// stored networks on a sample file, printed as plain numbers for the
// numpy check (tarseltool_stats.py).
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_STATS_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_STATS_H_

// argv[0] is "kalman" or "nn":
//   kalman reg|srif MODEL MEAS   a stored est_KalmanReg or est_KalmanSRIF
//                                over the measurement list of "linalg
//                                kalman"; x and P per step
//   nn train NET DATA OUT        batch learning of a stored network (or a
//                                boosted classifier when NET holds
//                                enn_AdaBoostParam), saved to OUT in text
//   nn recall NET DATA           the outputs of a stored network per sample
// DATA: one sample a line, the target and then the inputs; an optional
// line "learn L D M" sets the perceptron's learn, decay and momentum
// factors (0.01 0 0 by default); '#' starts a comment line.
// 0 after the output; 2 for unknown arguments. Library errors are thrown.
int tarselRunStats(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_STATS_H_
