// The stored form the sparse and the compact matrix share after their
// class header and short version record: text "width =    <w>\nheight =
// <h>\nvec arr =  <rows>\noffs arr = <offsets>\n", binary the same fields.
// Row i covers the input elements offs[i] to offs[i] + size of row i − 1.
#ifndef TARSEL_GEOMETRY_ETS_BANDFORM_H_
#define TARSEL_GEOMETRY_ETS_BANDFORM_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

template <class Rows>
void ets_writeBand(esm_OutStream& outA, int32 widthA, int32 heightA, const Rows& rowsA,
                   const ebs_IntArr& offsA) {
  if (outA.ascii()) outA.write("width =    ");
  outA.write(widthA);
  if (outA.ascii()) outA.write("\nheight =   ");
  outA.write(heightA);
  if (outA.ascii()) outA.write("\nvec arr =  ");
  rowsA.write(outA);
  if (outA.ascii()) outA.write("\noffs arr = ");
  offsA.write(outA);
  if (outA.ascii()) outA.write("\n");
}

template <class Rows>
void ets_readBand(esm_InStream& inA, int32& widthA, int32& heightA, Rows& rowsA,
                  ebs_IntArr& offsA) {
  if (inA.ascii()) inA.check("width =");
  inA.read(widthA);
  if (inA.ascii()) inA.check("height =");
  inA.read(heightA);
  if (inA.ascii()) inA.check("vec arr =");
  rowsA.read(inA);
  if (inA.ascii()) inA.check("offs arr =");
  offsA.read(inA);
}

// The matrices' typed assignment: the band fields.
template <class Band>
void ets_copyBand(Band& toA, const Band& fromA) {
  if (&toA == &fromA) return;
  toA.widthE = fromA.widthE;
  toA.heightE = fromA.heightE;
  toA.vecArrE = fromA.vecArrE;
  toA.offsArrE = fromA.offsArrE;
}

// The matrices' complete stored form: the class header, the short
// version record and the band fields.
template <class Band>
void ets_writeBandObject(esm_OutStream& outA, const Band& bandA, int32 versionA) {
  bandA.ebs_Object::write(outA);
  ebs_version(outA, Band::staticClassId(), versionA, true);
  ets_writeBand(outA, bandA.widthE, bandA.heightE, bandA.vecArrE, bandA.offsArrE);
}

// Reads that form: the header into |bandA|, the fields into |readA|, which
// the caller checks before it takes them.
template <class Band>
void ets_readBandObject(esm_InStream& inA, Band& bandA, int32 versionA, Band& readA) {
  bandA.ebs_Object::read(inA);
  ebs_version(inA, Band::staticClassId(), versionA, true);
  ets_readBand(inA, readA.widthE, readA.heightE, readA.vecArrE, readA.offsArrE);
}

// Throws, naming the field, unless the sizes are not negative, there are
// |heightA| rows and offsets and every row's span lies inside [0,
// |widthA|). |rowSizeA|(i) is the size of row i.
template <class RowSize>
void ets_checkBand(int32 widthA, int32 heightA, int32 rowCountA, const ebs_IntArr& offsA,
                   RowSize rowSizeA, const char* signatureA) {
  if (widthA < 0) throw ert_Error("%s: width = %i is negative", signatureA, widthA);
  if (heightA < 0) throw ert_Error("%s: height = %i is negative", signatureA, heightA);
  if (rowCountA != heightA) {
    throw ert_Error("%s: vec arr holds %i rows, height = %i", signatureA, rowCountA, heightA);
  }
  if (offsA.sizeE != heightA) {
    throw ert_Error("%s: offs arr holds %i offsets, height = %i", signatureA, offsA.sizeE,
                    heightA);
  }
  for (int32 i = 0; i < heightA; ++i) {
    const int64 endL = static_cast<int64>(offsA.dataE[i]) + rowSizeA(i);
    if (offsA.dataE[i] < 0 || endL > widthA) {
      throw ert_Error("%s: row %i spans [%i, %lli), outside [0, %i)", signatureA, i,
                      offsA.dataE[i], static_cast<long long>(endL), widthA);
    }
  }
}

#endif  // TARSEL_GEOMETRY_ETS_BANDFORM_H_
