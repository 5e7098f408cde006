// The labelled values of the converters' stored forms: carrier ids and the
// library's enumerations by name in text (the label with its padding, the
// name, a line feed), by value in binary; the closing comment line of the
// text form.
#ifndef TARSEL_PROCESSING_EPI_FIELDFORM_H_
#define TARSEL_PROCESSING_EPI_FIELDFORM_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

template <class Enum>
void epi_writeNamed(esm_OutStream& outA, const char* labelA, Enum valueA) {
  if (outA.ascii()) outA.write(labelA);
  outA << valueA;
  if (outA.ascii()) outA.write("\n");
}

// Text: checks the label without its trailing blanks, then parses the name.
template <class Enum>
void epi_readNamed(esm_InStream& inA, const char* labelA, Enum& valueA) {
  if (inA.ascii()) {
    std::string labelL(labelA);
    labelL.erase(labelL.find_last_not_of(' ') + 1);
    inA.check(labelL.c_str());
  }
  inA >> valueA;
}

// "#### END OF <class name> ####" and a line feed (text only); readers skip
// it as a comment.
inline void epi_writeEndLine(esm_OutStream& outA, const ebs_ClassId& classIdA) {
  if (!outA.ascii()) return;
  outA.write("#### END OF ");
  outA.write(classIdA.name());
  outA.write(" ####\n");
}

// The older reference form: text "data:" and the object, "file =" and a
// name, or the object with neither label; binary a bool (inline) and the
// object or the name. A name is the rest of the line, as in the current
// file-reference form.
inline void epi_readOldRef(esm_InStream& inA, ebs_ObjectFRef& refA) {
  bool inlineL = true;
  if (inA.ascii()) {
    if (!inA.match("data:")) inlineL = !inA.match("file =");
  } else {
    inA.read(inlineL);
  }
  if (inlineL) {
    const ebs_ObjectPtr objectL = ebs_readStoredObject(inA);
    refA = *objectL;
    return;
  }
  ebs_String nameL;
  if (inA.ascii()) esm_skipBlanks(inA);
  nameL.readLine(inA);
  refA.ptrE.clear();
  refA.ptrE.setFileName(nameL);
}

#endif  // TARSEL_PROCESSING_EPI_FIELDFORM_H_
