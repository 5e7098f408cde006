/*
 * Splits a command into tokens by position alone; no token list is kept. tokenEnd() classifies the
 * first character and finds where that token stops, skipBlanks() finds where the next one starts,
 * and the other methods combine the two. Looking ahead works on a local index, so only assign()
 * and advance() change positionE.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_command.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

// Where a number token stops: a tab, ' ' to '-', '/', ':' to '@' or '[' to
// '^' ('.' and letters continue it).
bool commandEndsNumber(unsigned char charA) {
  return charA == '\t' || (charA >= ' ' && charA <= '-') || charA == '/' ||
         (charA >= ':' && charA <= '@') || (charA >= '[' && charA <= '^');
}

// Where a word stops: a tab, ' ' to '/', ':' to '@' or '[' to '^'.
bool commandEndsWord(unsigned char charA) {
  return charA == '\t' || (charA >= ' ' && charA <= '/') || (charA >= ':' && charA <= '@') ||
         (charA >= '[' && charA <= '^');
}

}  // namespace

const ebs_ClassId& ebs_Command::classId() const { return ebs_classIdArr[4]; }

bool ebs_Command::isDelimiter(char charA) {
  const auto codeL = static_cast<unsigned char>(charA);
  return (codeL >= 33 && codeL <= 47) || (codeL >= 58 && codeL <= 64) ||
         (codeL >= 91 && codeL <= 94);
}

void ebs_Command::assign(const ebs_String& textA) {
  // Assigning the object's own text skips the copy but still rewinds the position.
  if (&textA != &textE) textE = textA;
  positionE = skipBlanks(0);
}

int32 ebs_Command::skipBlanks(int32 posA) const {
  const char* charsL = textE.cStr();
  const int32 lengthL = textE.length();
  while (posA < lengthL && (charsL[posA] == ' ' || charsL[posA] == '\t')) ++posA;
  return posA;
}

int32 ebs_Command::tokenEnd(int32 posA) const {
  const int32 lengthL = textE.length();
  // A negative index counts as 0, and one at or past the end gives the length, so repeated steps
  // come to rest there.
  if (posA < 0) posA = 0;
  if (posA >= lengthL) return lengthL;
  const auto* charsL = reinterpret_cast<const unsigned char*>(textE.cStr());
  const unsigned char firstL = charsL[posA];
  int32 endL = posA + 1;
  if (firstL == '"') {
    while (endL < lengthL && charsL[endL] != '"') ++endL;
    // The closing quote belongs to the token; an unclosed string runs to the end of the text.
    return endL < lengthL ? endL + 1 : lengthL;
  }
  if (firstL == '(' || firstL == ')' || firstL == ';') return endL;
  // Letters and points continue a number, so "3.5e2x" is one token, while "1-2" stops before the
  // '-'.
  if (firstL >= '0' && firstL <= '9') {
    while (endL < lengthL && !commandEndsNumber(charsL[endL])) ++endL;
    return endL;
  }
  // Codes from '_' up take in the lower-case letters and the bytes above 127. A '.' ends a word,
  // so "a.b" gives three tokens.
  if (firstL <= 32 || (firstL >= 'A' && firstL <= 'Z') || firstL >= '_') {
    while (endL < lengthL && !commandEndsWord(charsL[endL])) ++endL;
    return endL;
  }
  while (endL < lengthL && isDelimiter(static_cast<char>(charsL[endL])) && charsL[endL] != '#') {
    ++endL;
  }
  return endL;
}

bool ebs_Command::advance() {
  positionE = skipBlanks(tokenEnd(positionE));
  // The position has moved even when this is false: it then stands at the end or on the '#'.
  return positionE < textE.length() && textE.cStr()[positionE] != '#';
}

ebs_String ebs_Command::token(int32 nA) const {
  int32 startL = positionE;
  // 0 and 1 skip the loop and give the current token; 3 steps over two tokens first.
  for (int32 i = 1; i < nA; ++i) startL = skipBlanks(tokenEnd(startL));
  const int32 endL = tokenEnd(startL);
  if (startL >= textE.length()) return ebs_String();
  return ebs_String(textE.subString(startL, endL - startL));
}

ebs_String ebs_Command::next() {
  ebs_String tokenL = token(0);
  advance();
  return tokenL;
}

bool ebs_Command::is(const char* wordA) const { return token(0) == wordA; }
