// The labelled version records of the cluster library's stored forms: text
// "<label> = " and the version ("1.00 ") on a line of its own, binary the
// int32.
#ifndef TARSEL_GRAPH_EGE_VERSIONLINE_H_
#define TARSEL_GRAPH_EGE_VERSIONLINE_H_

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

// |labelA| without the " = ".
inline void ege_writeVersionLine(esm_OutStream& outA, const char* labelA, int32 versionA) {
  if (outA.ascii()) {
    outA.write(labelA);
    outA.write(" = ");
  }
  ebs_Version(versionA).write(outA);
  if (outA.ascii()) outA.write("\n");
}

// Checks "<label> =" in text; a version newer than |versionA| throws
// ebs_Version's text naming |classIdA|.
inline void ege_readVersionLine(esm_InStream& inA, const char* labelA, int32 versionA,
                                const ebs_ClassId& classIdA) {
  if (inA.ascii()) inA.check((std::string(labelA) + " =").c_str());
  ebs_Version storedL;
  storedL.read(inA);
  ebs_Version(versionA).checkNewer(storedL, classIdA);
}

#endif  // TARSEL_GRAPH_EGE_VERSIONLINE_H_
