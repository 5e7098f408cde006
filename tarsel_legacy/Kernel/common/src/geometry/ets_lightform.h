// The stored forms of light vectors and matrices: text "( x, y )" and
// "( ( a11, a12 ), ( a21, a22 ) )", binary the components in order in the
// stream's encoding.
#ifndef TARSEL_GEOMETRY_ETS_LIGHTFORM_H_
#define TARSEL_GEOMETRY_ETS_LIGHTFORM_H_

#include <initializer_list>

#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

template <class Type>
void ets_writeComponents(esm_OutStream& outA, std::initializer_list<Type> valuesA) {
  const bool textL = outA.ascii();
  if (textL) outA.write("( ");
  bool firstL = true;
  for (Type valueL : valuesA) {
    if (textL && !firstL) outA.write(", ");
    outA.write(valueL);
    firstL = false;
  }
  if (textL) outA.write(" )");
}

// Text: checks "(", the components separated by ",", then ")".
template <class Type>
void ets_readComponents(esm_InStream& inA, std::initializer_list<Type*> valuesA) {
  const bool textL = inA.ascii();
  if (textL) inA.check("(");
  bool firstL = true;
  for (Type* valueL : valuesA) {
    if (textL && !firstL) inA.check(",");
    inA.read(*valueL);
    firstL = false;
  }
  if (textL) inA.check(")");
}

// |valuesA| holds |rowsA| × |columnsA| elements row by row.
template <class Type>
void ets_writeMatrix(esm_OutStream& outA, int32 rowsA, int32 columnsA, const Type* valuesA) {
  const bool textL = outA.ascii();
  if (textL) outA.write("( ");
  for (int32 r = 0; r < rowsA; ++r) {
    if (textL) outA.write(r == 0 ? "( " : ", ( ");
    for (int32 c = 0; c < columnsA; ++c) {
      if (textL && c > 0) outA.write(", ");
      outA.write(valuesA[r * columnsA + c]);
    }
    if (textL) outA.write(" )");
  }
  if (textL) outA.write(" )");
}

// The labels that a matrix reader checks in text: before the first row,
// between rows and after the last one, each a list of checks (null ends
// it).
struct ets_MatrixLabels {
  const char* openE[3];
  const char* betweenE[3];
  const char* closeE[3];
};

// Objects' matrices: "(", "(", ..., "),", "(", ..., ")", ")".
inline constexpr ets_MatrixLabels ets_objectMatrixLabels = {
    {"(", "(", nullptr}, {"),", "(", nullptr}, {")", ")", nullptr}};
// Light matrices: "( (", ..., "), (", ..., ") )".
inline constexpr ets_MatrixLabels ets_lightMatrixLabels = {
    {"( (", nullptr, nullptr}, {"), (", nullptr, nullptr}, {") )", nullptr, nullptr}};

// |elementsA| points to the |rowsA| × |columnsA| elements row by row; a
// failure keeps the elements read so far.
template <class Type>
void ets_readMatrix(esm_InStream& inA, int32 rowsA, int32 columnsA, Type* const* elementsA,
                    const ets_MatrixLabels& labelsA) {
  const bool textL = inA.ascii();
  auto checkAllL = [&inA, textL](const char* const* labelsL) {
    for (int32 i = 0; textL && i < 3 && labelsL[i] != nullptr; ++i) inA.check(labelsL[i]);
  };
  checkAllL(labelsA.openE);
  for (int32 r = 0; r < rowsA; ++r) {
    if (r > 0) checkAllL(labelsA.betweenE);
    for (int32 c = 0; c < columnsA; ++c) {
      if (textL && c > 0) inA.check(",");
      inA.read(*elementsA[r * columnsA + c]);
    }
  }
  checkAllL(labelsA.closeE);
}

#endif  // TARSEL_GEOMETRY_ETS_LIGHTFORM_H_
