// A list of strings (not an object) with its stored forms: quoted strings
// ending in "end_of_list" in text, a 0 marker and a count in binary.
#ifndef TARSEL_COMMON_EBS_STRINGLIST_H_
#define TARSEL_COMMON_EBS_STRINGLIST_H_

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmpllist.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

class ebs_StringList : public ert_TmplList<ebs_String> {
 public:
  ebs_StringList() = default;
  ebs_StringList(const ebs_StringList& listA) : ert_TmplList<ebs_String>() {
    operator=(listA);
  }
  // Copies string by string into the strings there are, appends the
  // missing ones and removes the surplus from the end.
  ebs_StringList& operator=(const ebs_StringList& listA);
  bool operator==(const ebs_StringList& listA) const;

  using ert_TmplList<ebs_String>::size;
  // Appends empty strings or removes strings from the end.
  void size(int32 sizeA);
  ebs_String& operator[](int32 indexA) { return seek(indexA).valueE; }
  const ebs_String& at(int32 indexA) const;
  void append(const ebs_String& stringA) { insert(countE, stringA); }
  void append(const ebs_StringList& listA);
  // A new empty string before |indexA| (at the end for the size).
  ebs_String& insert(int32 indexA);
  using ert_TmplList<ebs_String>::insert;
  // Position of the first equal string; the size when there is none.
  int32 index(const ebs_String& stringA) const;

  // Empties the list and reads lines to the end of the stream; an empty
  // line at the very end is not kept.
  esm_InStream& readLines(esm_InStream& inA);
  esm_OutStream& write(esm_OutStream& outA) const;
  // Binary: the 0 marker, a count and the strings. Text: "size = <n>" and
  // n strings, or strings up to "end_of_list" or the end of the stream.
  esm_InStream& readBlock(esm_InStream& inA);
};

#endif  // TARSEL_COMMON_EBS_STRINGLIST_H_
