// The tokenizer of the one-line commands of the processing modules: words,
// numbers, quoted strings, the single characters '(', ')' and ';', and runs
// of operator characters. It keeps the text and a current position; the
// caller looks at the token there, compares it with a keyword and moves on.
// A '#' where a token would start ends the command (a comment).
#ifndef TARSEL_COMMON_EBS_COMMAND_H_
#define TARSEL_COMMON_EBS_COMMAND_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_refcounted.h"

class ebs_Command : public virtual ert_RefCounted {
 public:
  ebs_Command() = default;
  explicit ebs_Command(const ebs_String& textA) { assign(textA); }
  ~ebs_Command() override = default;

  // The record "ebs_Command" (0x4 of the base library).
  virtual const ebs_ClassId& classId() const;

  // Copies the text; the position becomes its first character that is no
  // blank or tab (the length when there is none).
  void assign(const ebs_String& textA);
  // The index just after the token that starts at |posA|.
  int32 tokenEnd(int32 posA) const;
  // Moves past the current token and the blanks and tabs after it; false
  // at the end of the text or at a '#'.
  bool advance();
  // The token at the position (nA <= 1) or the nA-th token from it; the
  // position stays.
  ebs_String token(int32 nA = 0) const;
  // The current token, then advance().
  ebs_String next();
  // Whether the current token is exactly |wordA|.
  bool is(const char* wordA) const;

  const ebs_String& text() const { return textE; }
  int32 position() const { return positionE; }

  // The operator characters: '!' to '/', ':' to '@' and '[' to '^'.
  static bool isDelimiter(char charA);

 private:
  // |posA| moved past blanks and tabs.
  int32 skipBlanks(int32 posA) const;

  ebs_String textE;
  int32 positionE = 0;
};

#endif  // TARSEL_COMMON_EBS_COMMAND_H_
