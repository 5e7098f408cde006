/*
 * Checks the transform against independently computed results: a direct long double sum, numpy
 * through a python3 process, and a row-then-column calculation for two dimensions. Seeded random
 * signals go through MorvaIsac_Fftn with the fixture's state, and the errors must stay below fixed
 * tolerances. A closing table pins down the return codes and whether the data may change. The
 * transform overwrites its arrays, so references are computed or inputs copied beforehand.
 */
#include "morva/audio_codecs/isac/fft.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"

namespace {

using Cplx = std::complex<long double>;

// The transform by its definition, along the single dimension of length n.
std::vector<Cplx> DirectDft(const std::vector<double>& re, const std::vector<double>& im,
                            int sign) {
  const size_t n = re.size();
  const long double pi = 3.14159265358979323846264338327950288L;
  std::vector<Cplx> out(n), root(n);
  for (size_t m = 0; m < n; ++m) {
    const long double ang = (sign < 0 ? -2 : 2) * pi * static_cast<long double>(m) / n;
    root[m] = Cplx(std::cos(ang), std::sin(ang));
  }
  for (size_t k = 0; k < n; ++k) {
    Cplx acc = 0;
    // The roots repeat every n steps, so reducing m * k modulo n keeps the lookup inside one
    // table. For n = 8, m = 3, k = 5 the product 15 picks root 7.
    for (size_t m = 0; m < n; ++m) acc += Cplx(re[m], im[m]) * root[(m * k) % n];
    out[k] = acc;
  }
  return out;
}

// A fixed seed makes the signal repeatable from run to run with the same standard library.
void RandomSignal(size_t n, unsigned seed, std::vector<double>* re, std::vector<double>* im) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1000.0, 1000.0);
  re->resize(n);
  im->resize(n);
  for (size_t i = 0; i < n; ++i) {
    (*re)[i] = u(rng);
    (*im)[i] = u(rng);
  }
}

// Divides the largest error by the largest expected magnitude, not bin by bin, so a bin close to
// zero cannot inflate the result. `want` is unscaled and `scale` is the divisor the transform was
// asked to apply. The expected spectrum must not be all zero, which would give 0 / 0.
double MaxRelError(const std::vector<double>& re, const std::vector<double>& im,
                   const std::vector<Cplx>& want, long double scale) {
  long double peak = 0, err = 0;
  for (size_t k = 0; k < want.size(); ++k) {
    const Cplx w = want[k] / scale;
    peak = std::max(peak, std::abs(w));
    err = std::max(err, std::abs(Cplx(re[k], im[k]) - w));
  }
  return static_cast<double>(err / peak);
}

class IsacFftTest : public testing::Test {
 protected:
  // The state takes about 74 KB, mostly work arrays, so it lives on the heap. Each test gets a new
  // one, zeroed by make_unique.
  std::unique_ptr<IsacFftState> state_ = std::make_unique<IsacFftState>();
};

TEST_F(IsacFftTest, MatchesDefinitionForManyLengths) {
  // Radix 2, 3, 4, 5, general odd factors, square factors, primes, the
  // largest length.
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 25, 49, 60, 64, 97, 121, 240, 243, 256, 480,
                1000, 1155, 2047, 2048}) {
    for (int sign : {-1, 1}) {
      std::vector<double> re, im;
      // The seed depends on length and sign: for n = 240 it is 1680 or 1682, so the two directions
      // see different signals.
      RandomSignal(n, n * 7 + (sign + 1), &re, &im);
      // This has to precede the call below, which replaces re and im with the result.
      const auto want = DirectDft(re, im, sign);
      const int dims[1] = {n};
      ASSERT_EQ(MorvaIsac_Fftn(1, dims, re.data(), im.data(), sign, 1.0, state_.get()), 0) << n;
      EXPECT_LT(MaxRelError(re, im, want, 1), 1e-11) << "n=" << n << " sign=" << sign;
    }
  }
}

TEST_F(IsacFftTest, Length240AgainstNumpyWithScalings) {
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
    VESK_TEST_MISSING() << "python3 with numpy is not installed";
  std::vector<double> re0, im0;
  RandomSignal(240, 42, &re0, &im0);
  // mkstemp writes the unique name over the X's, so this must be a writable array.
  char in_name[] = "/tmp/isacfftXXXXXX";
  const int fd = mkstemp(in_name);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  // 17 significant digits carry a double through text unchanged, so numpy works on the same input.
  for (int i = 0; i < 240; ++i) std::fprintf(f, "%.17g %.17g\n", re0[i], im0[i]);
  // Closing flushes the text before the child process reads it, and closes fd as well.
  std::fclose(f);
  const std::string out_name = std::string(in_name) + ".out";
  // Row 0: exponent sign -1, row 1: +1 (n times the inverse).
  const std::string cmd =
      "/usr/bin/python3 -c \"import numpy as np; a=np.loadtxt('" + std::string(in_name) +
      "'); x=a[:,0]+1j*a[:,1]; f=np.fft.fft(x); g=np.fft.ifft(x)*len(x); "
      "np.savetxt('" + out_name + "', np.column_stack([f.real,f.imag,g.real,g.imag]), fmt='%.17g')\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<Cplx> minus(240), plus(240);
  f = std::fopen(out_name.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Each row holds the real and imaginary parts for exponent sign -1, then those for +1. numpy's
  // ifft divides by the length, which the script undoes with len(x).
  for (int i = 0; i < 240; ++i) {
    double a, b, c, d;
    ASSERT_EQ(std::fscanf(f, "%lf %lf %lf %lf", &a, &b, &c, &d), 4);
    minus[i] = Cplx(a, b);
    plus[i] = Cplx(c, d);
  }
  std::fclose(f);
  std::remove(in_name);
  std::remove(out_name.c_str());

  const int dims[1] = {240};
  // `divisor` is what the scaling must amount to: 0 and 1 leave the result alone, 240 and 3 divide
  // by themselves, and -5 divides by the 240 elements because only its sign counts.
  struct Case {
    int sign;
    double scaling;
    long double divisor;
  } cases[] = {{-1, 1.0, 1}, {-1, 0.0, 1}, {1, 1.0, 1}, {1, 240.0, 240}, {-1, -5.0, 240},
               {1, 3.0, 3}};
  for (const Case& c : cases) {
    std::vector<double> re = re0, im = im0;
    ASSERT_EQ(MorvaIsac_Fftn(1, dims, re.data(), im.data(), c.sign, c.scaling, state_.get()), 0);
    EXPECT_LT(MaxRelError(re, im, c.sign < 0 ? minus : plus, c.divisor), 1e-9)
        << c.sign << " " << c.scaling;
  }
  EXPECT_EQ(state_->permutation_in_use, 240u);
  EXPECT_EQ(state_->space_in_use, 240u * 8u);
  // 240 is 16 * 15: the 16 becomes a 4 at each end, and 15 leaves 3 and 5 between them.
  EXPECT_EQ(state_->factors[0], 4);
  EXPECT_EQ(state_->factors[1], 3);
  EXPECT_EQ(state_->factors[2], 5);
  EXPECT_EQ(state_->factors[3], 4);
}

TEST_F(IsacFftTest, TwoDimensionsAndElementStep) {
  // dims {4, 6}: the first dimension varies fastest; equals row then column
  // transforms by the definition.
  std::vector<double> re, im;
  RandomSignal(24, 5, &re, &im);
  std::vector<Cplx> x(24);
  for (int i = 0; i < 24; ++i) x[i] = Cplx(re[i], im[i]);
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 takes 6 lines of 4 neighbours. Pass 1 takes 4 lines of 6 elements lying 4 apart and
    // works on the output of pass 0.
    const int len = pass == 0 ? 4 : 6, step = pass == 0 ? 1 : 4, lines = pass == 0 ? 6 : 4;
    for (int l = 0; l < lines; ++l) {
      const int base = pass == 0 ? l * 4 : l;
      std::vector<double> lr(len), li(len);
      for (int n = 0; n < len; ++n) {
        lr[n] = static_cast<double>(x[base + n * step].real());
        li[n] = static_cast<double>(x[base + n * step].imag());
      }
      const auto y = DirectDft(lr, li, -1);
      for (int n = 0; n < len; ++n) x[base + n * step] = y[n];
    }
  }
  // Element step 2 (sign -2): the odd entries stay as they are.
  std::vector<double> re2(48, 7.0), im2(48, -3.0);
  // The signal goes to the even indices; the fillers 7 and -3 left at the odd ones reveal a stray
  // write.
  for (int i = 0; i < 24; ++i) {
    re2[2 * i] = re[i];
    im2[2 * i] = im[i];
  }
  const int dims[2] = {4, 6};
  ASSERT_EQ(MorvaIsac_Fftn(2, dims, re.data(), im.data(), -1, 1.0, state_.get()), 0);
  // The negative scaling divides by the 24 elements of the transform, not by the 48 array entries,
  // hence the factor 24 in the comparison.
  ASSERT_EQ(MorvaIsac_Fftn(2, dims, re2.data(), im2.data(), -2, -1.0, state_.get()), 0);
  for (int i = 0; i < 24; ++i) {
    EXPECT_NEAR(re[i], static_cast<double>(x[i].real()), 1e-9);
    EXPECT_NEAR(im[i], static_cast<double>(x[i].imag()), 1e-9);
    EXPECT_NEAR(re2[2 * i] * 24, re[i], 1e-9);
    EXPECT_NEAR(im2[2 * i] * 24, im[i], 1e-9);
    EXPECT_EQ(re2[2 * i + 1], 7.0);
    EXPECT_EQ(im2[2 * i + 1], -3.0);
  }
}

TEST_F(IsacFftTest, DimensionRules) {
  std::vector<double> re0, im0;
  RandomSignal(64, 9, &re0, &im0);
  struct Case {
    unsigned ndim;
    std::vector<int> dims;
    int sign;
    int result;
    bool changed;
  } cases[] = {
      {2, {8, 0}, -1, -1, false},      // zero among dims[1..]
      {2, {8, -8}, -1, -1, false},     // negative among dims[1..]
      {0, {8, -8, 0}, -1, -1, false},  // negative in a zero-ended list
      {1, {-4}, -1, -1, false},
      {1, {2049}, -1, -1, false},      // beyond the work arrays
      {1, {8}, 0, -1, false},          // no exponent sign
      {1, {0}, -1, 0, false},          // empty list: nothing to do
      {5, {0, 8}, -1, 0, false},       // dims[0] = 0 overrides ndim
      {0, {8, 8, 0}, -1, 0, true},     // zero-ended list of two
      {1, {1}, -1, 0, false},
  };
  // The 64 samples are just enough for the 8 by 8 case, the largest one that is transformed. The
  // length 2049 relies on being rejected before data is read.
  for (const Case& c : cases) {
    std::vector<double> re = re0, im = im0;
    // With a negative scaling the empty list and the length 1 divide by a total of 1, so these
    // calls succeed and still leave the data equal.
    EXPECT_EQ(MorvaIsac_Fftn(c.ndim, c.dims.data(), re.data(), im.data(), c.sign, -1.0,
                             state_.get()),
              c.result)
        << c.dims[0] << "," << c.ndim;
    EXPECT_EQ(re != re0 || im != im0, c.changed) << c.dims[0] << "," << c.ndim;
  }
}

}  // namespace
