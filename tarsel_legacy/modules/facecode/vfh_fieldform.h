// The stored forms of the face-code library: the class's base part, its
// version without the label (evc_writeHeader; text: the bare number,
// such as "1.00"), then one line per field, its label padded with blanks
// to the class's width.
#ifndef TARSEL_FACECODE_VFH_FIELDFORM_H_
#define TARSEL_FACECODE_VFH_FIELDFORM_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"

// Text: |labelA| padded to |widthA| characters, the value and a line feed;
// binary: the value.
template <class Type>
void vfh_writeField(esm_OutStream& outA, const char* labelA, size_t widthA, const Type& valueA) {
  evc_writeField(outA, vfr_paddedLabel(labelA, widthA).c_str(), valueA);
}

#endif  // TARSEL_FACECODE_VFH_FIELDFORM_H_
