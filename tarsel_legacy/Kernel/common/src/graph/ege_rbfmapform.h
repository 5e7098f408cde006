// The stored form that the 2D and the 3D radial-basis-function maps share
// after their class header: the version record, both clusters in their
// complete forms, the kernel, the affine kind and sigma.
#ifndef TARSEL_GRAPH_EGE_RBFMAPFORM_H_
#define TARSEL_GRAPH_EGE_RBFMAPFORM_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbftype.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_versionline.h"

// Writes and reads one fixed field sequence for any cluster type that has write and read: version,
// source cluster, destination cluster, kernel type, alt type, sigma. The two templates mirror each
// other, so a field added or moved in one must change in the other too. Text puts a label before
// each field, while binary holds the bare values and so depends on the order alone.
template <class Cluster>
void ege_writeRBFMapForm(esm_OutStream& outA, const char* versionLabelA, int32 versionA,
                         const Cluster& srcA, const Cluster& dstA, ege_RBFType typeA,
                         ets_AltType altTypeA, float sigmaA) {
  ege_writeVersionLine(outA, versionLabelA, versionA);
  const bool asciiL = outA.ascii();
  if (asciiL) outA.write("src cluster = ");
  srcA.write(outA);
  if (asciiL) outA.write("\ndst cluster = ");
  dstA.write(outA);
  if (asciiL) {
    outA.write("\ntype = ");
    outA << typeA;
    outA.write("\nalt type = ");
    ets_writeAltType(outA, altTypeA);
    outA.write("\nsigma = ");
  } else {
    // Binary holds the enum's number where text holds the kernel's name, so renumbering
    // ege_RBFType would change the meaning of stored binary maps, and renaming a kernel that of
    // text ones.
    outA.write(static_cast<int32>(typeA));
    outA.write(static_cast<int32>(altTypeA));
  }
  outA.write(sigmaA);
  if (asciiL) outA.write("\n");
}

template <class Cluster>
void ege_readRBFMapForm(esm_InStream& inA, const char* versionLabelA, int32 versionA,
                        const ebs_ClassId& classIdA, Cluster& srcA, Cluster& dstA,
                        ege_RBFType& typeA, ets_AltType& altTypeA, float& sigmaA) {
  // The version comes first, so a record that is too new throws before an output is touched; a
  // failure further down can leave the clusters already overwritten.
  ege_readVersionLine(inA, versionLabelA, versionA, classIdA);
  const bool asciiL = inA.ascii();
  if (asciiL) inA.check("src cluster =");
  srcA.read(inA);
  if (asciiL) inA.check("dst cluster =");
  dstA.read(inA);
  if (asciiL) {
    inA.check("type =");
    inA >> typeA;
    inA.check("alt type =");
    ets_readAltType(inA, altTypeA);
    inA.check("sigma =");
  } else {
    int32 typeL = 0, altTypeL = 0;
    inA.read(typeL);
    inA.read(altTypeL);
    typeA = static_cast<ege_RBFType>(typeL);
    altTypeA = static_cast<ets_AltType>(altTypeL);
  }
  inA.read(sigmaA);
}

#endif  // TARSEL_GRAPH_EGE_RBFMAPFORM_H_
