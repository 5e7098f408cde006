// A 2D vector of doubles.
#ifndef TARSEL_COMMON_ETS_DOUBLE2DVEC_H_
#define TARSEL_COMMON_ETS_DOUBLE2DVEC_H_

struct ets_Double2DVec {
  ets_Double2DVec() = default;
  ets_Double2DVec(double xA, double yA) : xE(xA), yE(yA) {}
  double xE = 0;
  double yE = 0;
};

#endif  // TARSEL_COMMON_ETS_DOUBLE2DVEC_H_
