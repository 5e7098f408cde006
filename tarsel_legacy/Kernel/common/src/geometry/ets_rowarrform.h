// The stored form of the arrays of n-dimensional vectors (the float and the
// double row arrays and their matrices) after the class header and the
// version record: text "size = <n> (\n<row>, \n<row> )", binary the count
// and the rows, each row in its complete form with its class header.
#ifndef TARSEL_GEOMETRY_ETS_ROWARRFORM_H_
#define TARSEL_GEOMETRY_ETS_ROWARRFORM_H_

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_elemarrform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

template <class Row>
void ets_writeRows(esm_OutStream& outA, const ert_TmplArr<Row>& rowsA) {
  ebs_writeElemArr(outA, rowsA, " (\n", ", \n",
                   [](esm_OutStream& outL, const Row& rowL) { rowL.write(outL); });
}

template <class Row>
void ets_readRows(esm_InStream& inA, ert_TmplArr<Row>& rowsA, const char* signatureA) {
  ebs_readElemArr(inA, rowsA, signatureA, [](esm_InStream& inL, Row& rowL) { rowL.read(inL); });
}

// The version record of the row arrays: text "<class name> version =" and
// a version word, binary the int32; a version newer than |versionA| throws
// ebs_Version's text.
inline void ets_readRowsVersion(esm_InStream& inA, const ebs_ClassId& classIdA, int32 versionA) {
  if (inA.ascii()) inA.check((std::string(classIdA.nameE) + " version =").c_str());
  ebs_Version storedL;
  storedL.read(inA);
  ebs_Version(versionA).checkNewer(storedL, classIdA);
}

// Matrices keep rows of one width: throws "<signatureA>: row <i> has <k>
// elements, row 0 has <w>" for the first row that differs. Stored rows are
// not taken as they come: every operation reads each row by the width of
// row 0, so a shorter row would be read past its end.
template <class Row>
void ets_checkRowWidths(const ert_TmplArr<Row>& rowsA, const char* signatureA) {
  for (int32 i = 1; i < rowsA.sizeE; ++i) {
    if (rowsA.dataE[i].sizeE != rowsA.dataE[0].sizeE) {
      throw ert_Error("%s: row %i has %i elements, row 0 has %i", signatureA, i,
                      rowsA.dataE[i].sizeE, rowsA.dataE[0].sizeE);
    }
  }
}

// The matrices' reader: the complete form through |readFullA| when the
// stream continues with |Mat|'s class header, else the older form without
// header and version. Rows of different widths leave the matrix empty and
// throw.
template <class Mat, class ReadFull>
void ets_readRowMatrix(esm_InStream& inA, Mat& matA, const char* signatureA, ReadFull readFullA) {
  ebs_ClassId storedL;
  storedL.detect(inA);
  if (storedL.idE == Mat::staticClassId().idE) {
    readFullA();
  } else {
    ets_readRows(inA, matA.arrE, signatureA);
  }
  try {
    ets_checkRowWidths(matA.arrE, signatureA);
  } catch (const ert_Error&) {
    matA.free();
    throw;
  }
}

#endif  // TARSEL_GEOMETRY_ETS_ROWARRFORM_H_
