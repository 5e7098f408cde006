#include "tarsel_legacy/Kernel/common/src/cue/evc_sigmoid.h"

#include <cfloat>

namespace {

// Per segment k = -20 ... 19: the curve at k / 2 and the slope factor
// 2 · (curve at (k + 1) / 2 - curve at k / 2), six significant digits.
constexpr float sigmoidTable[40][2] = {
    {4.53979e-05f, 5.88967e-05f}, {7.48462e-05f, 9.70967e-05f}, {0.000123395f, 0.000160065f},
    {0.000203427f, 0.000263846f}, {0.00033535f, 0.000434857f},  {0.000552779f, 0.000716545f},
    {0.000911051f, 0.00118026f},  {0.00150118f, 0.00194288f},   {0.00247262f, 0.00319503f},
    {0.00407014f, 0.00524543f},   {0.00669285f, 0.00858818f},   {0.0109869f, 0.0139985f},
    {0.0179862f, 0.022652f},      {0.0293122f, 0.0362273f},     {0.0474259f, 0.0568646f},
    {0.0758582f, 0.0866895f},     {0.119203f, 0.126445f},       {0.182426f, 0.173032f},
    {0.268941f, 0.217199f},       {0.377541f, 0.244919f},       {0.5f, 0.244919f},
    {0.622459f, 0.217198f},       {0.731059f, 0.173032f},       {0.817575f, 0.126445f},
    {0.880797f, 0.0866896f},      {0.924142f, 0.0568646f},      {0.952574f, 0.0362272f},
    {0.970688f, 0.022652f},       {0.982014f, 0.0139986f},      {0.989013f, 0.00858819f},
    {0.993307f, 0.00524533f},     {0.99593f, 0.00319505f},      {0.997527f, 0.00194275f},
    {0.998499f, 0.00118041f},     {0.999089f, 0.000716329f},    {0.999447f, 0.000434995f},
    {0.999665f, 0.00026381f},     {0.999797f, 0.000160098f},    {0.999877f, 9.70364e-05f},
    {0.999925f, 5.88894e-05f}};

}  // namespace

// Single-precision arithmetic without excess precision: the rounding
// below relies on it.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");

float evc_sigmoid(float xA) {
  const float vL = 2.0f * xA - 0.49999f;
  // The segment is v rounded to the nearest integer, ties to even; it lies
  // in -20 ... 19 for v in [-20.5, 19.5). There adding 1.5 · 2^23 (where
  // floats are one apart) and taking it away again rounds v that way in
  // the default rounding mode, without a library call.
  if (vL >= -20.5f && vL < 19.5f) {
    const float segmentL = (vL + 12582912.0f) - 12582912.0f;
    const int32 kL = static_cast<int32>(segmentL);
    const float* rowL = sigmoidTable[kL + 20];
    return rowL[0] + rowL[1] * (xA - 0.5f * static_cast<float>(kL));
  }
  return xA < 0.0f ? 0.00001f : 0.99999f;
}
