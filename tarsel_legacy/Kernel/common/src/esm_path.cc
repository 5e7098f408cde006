/*
 * Turns file names into the library's backslash form, searches them along a directory list from
 * the environment, and maps file extensions to image io types and class names. The search builds
 * one candidate per directory and tests it with esm_fileAccessible(), which leaves the actual
 * check to the platform layer. normalizePath() uses esm_currentDir() to make a relative path
 * absolute before it removes the "." and ".." steps.
 */
#include "tarsel_legacy/Kernel/common/src/esm_path.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/filesystem.h"
#include "platform/tarselfiles.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

namespace {

// The test looks at the name before '/' becomes '\\': a name that begins
// with '/' (or a drive letter, ':' and '/') is searched like a relative one.
bool pathIsAbsoluteAsGiven(const char* nameA) {
  if (nameA[0] == '\\') return true;
  // For an empty name isalpha() is false on the terminator, so the chain stops before it reads
  // beyond it. The cast keeps isalpha() defined for characters with a negative char value.
  return std::isalpha(static_cast<unsigned char>(nameA[0])) &&
         nameA[1] == ':' && nameA[2] == '\\';
}

struct PathExtensionIoType {
  const char* extension;
  esm_IOType ioType;
};

// Keys must be in lower case, because the lookup lowers the extension before it compares, and at
// most 5 characters long, because longer extensions are refused beforehand.
constexpr PathExtensionIoType pathImageExtensions[] = {
    {"bmp", esm_IO_BMP},  {"jpg", esm_IO_JPEG}, {"tif", esm_IO_TIFF},
    {"tiff", esm_IO_TIFF}, {"pgm", esm_IO_PGM}, {"ppm", esm_IO_PPM},
    {"png", esm_IO_PNG},  {"pnm", esm_IO_PNM},  {"tga", esm_IO_TGA},
    {"jpeg", esm_IO_JPEG}, {"gif", esm_IO_GIF}, {"ico", esm_IO_BMP},
    {"pcx", esm_IO_PCX},
};

struct PathExtensionClass {
  const char* extension;
  const char* className;
};

// Ends with the key "zzz", whose class answers every other extension.
constexpr PathExtensionClass pathExtensionClasses[] = {
    {"bmp", "eim_RGBByteImage"},  {"dcx", "eim_RGBByteImage"},
    {"dib", "eim_RGBByteImage"},  {"eps", "eim_RGBByteImage"},
    {"gif", "eim_RGBByteImage"},  {"ico", "eim_RGBByteImage"},
    {"iff", "eim_RGBByteImage"},  {"jpeg", "eim_RGBByteImage"},
    {"jpg", "eim_RGBByteImage"},  {"lst", "ebs_ObjectFList"},
    {"pbm", "eim_RGBByteImage"},  {"pcx", "eim_RGBByteImage"},
    {"pct", "eim_RGBByteImage"},  {"pgm", "eim_ByteImage"},
    {"pict", "eim_RGBByteImage"}, {"png", "eim_RGBByteImage"},
    {"pnm", "eim_RGBByteImage"},  {"ppm", "eim_RGBByteImage"},
    {"tga", "eim_RGBByteImage"},  {"tif", "eim_RGBByteImage"},
    {"tiff", "eim_RGBByteImage"}, {"wmf", "eim_RGBByteImage"},
    {"xbm", "eim_RGBByteImage"},  {"xpm", "eim_RGBByteImage"},
    {"zzz", "ebs_NoClass"},
};

}  // namespace

ert_String esm_currentDir() {
  ert_String dirL;
  esm_currentDir(dirL);
  return dirL;
}

void esm_currentDir(ert_String& dirA) {
  std::string folderL;
  if (platform::CurrentFolder(&folderL) != 0) {
    ebs_printf("ert_String esm_currentDir(): cannot determine current directory\n");
    dirA = "";
    return;
  }
  dirA = folderL.c_str();
  dirA.toBackslashes();
}

bool esm_fileAccessible(const char* pathA, int32 modeA) {
  if (pathA == nullptr) return false;
  // Works on a copy, so both separators are accepted and the caller's text stays as it is.
  ert_String pathL(pathA);
  pathL.toBackslashes();
  return platform::TarselAccessible(pathL.cStr(), modeA);
}

void esm_resolvePath(ert_String& resultA, const char* fileNameA,
                     const char* variableNameA, int32 modeA, bool* foundA) {
  // Cleared first, so that the early returns below also report that no entry matched.
  if (foundA != nullptr) *foundA = false;
  if (fileNameA == nullptr) fileNameA = "";
  // Tested before any conversion: "C:\m.dat" is returned at once, without an access check, while
  // "C:/m.dat" goes through the search.
  if (pathIsAbsoluteAsGiven(fileNameA)) {
    resultA = fileNameA;
    return;
  }
  const char* valueL =
      variableNameA != nullptr ? std::getenv(variableNameA) : nullptr;
  // Only an unset variable leaves the name unchanged. One set to an empty string skips the loop,
  // and the name comes back with backslashes.
  if (valueL == nullptr) {
    resultA = fileNameA;
    return;
  }
  ert_String directoriesL(valueL);
  directoriesL.toBackslashes();
  ert_String nameL(fileNameA);
  nameL.toBackslashes();
  // Points into the buffer of directoriesL, which must therefore not be changed while the loop
  // runs.
  const char* entryL = directoriesL.cStr();
  while (*entryL != 0) {
    while (*entryL == ' ' || *entryL == ';') ++entryL;
    int32 lengthL = 0;
    while (entryL[lengthL] != 0 && entryL[lengthL] != ' ' &&
           entryL[lengthL] != ';') {
      ++lengthL;
    }
    // Separators at the end of the list lead here with an empty entry. Stopping also keeps the
    // index lengthL - 1 below from becoming negative.
    if (lengthL == 0) break;
    ert_String candidateL = directoriesL.subString(
        static_cast<int32>(entryL - directoriesL.cStr()), lengthL);
    // The entries "/x/b" and "/x/b/" both give "\x\b\m.dat" for the name "m.dat".
    if (entryL[lengthL - 1] != '\\') candidateL += "\\";
    candidateL += nameL.cStr();
    if (esm_fileAccessible(candidateL.cStr(), modeA)) {
      resultA = candidateL;
      if (foundA != nullptr) *foundA = true;
      return;
    }
    // Moves to the separator or terminator that ended this entry; the next round skips the
    // separators.
    entryL += lengthL;
  }
  resultA = nameL;
}

bool esm_ioTypeOfExtension(const ert_String& extensionA, esm_IOType& ioTypeA) {
  if (extensionA.lengthE < 1 || extensionA.lengthE > 5) return false;
  ert_String lowerL(extensionA);
  lowerL.toLower();
  for (const PathExtensionIoType& entryL : pathImageExtensions) {
    if (lowerL == entryL.extension) {
      // Written only on a match, so a default set by the caller survives a failed lookup.
      ioTypeA = entryL.ioType;
      return true;
    }
  }
  return false;
}

const char* esm_classNameOfExtension(const char* extensionA) {
  ert_String lowerL(extensionA);
  lowerL.toLower();
  for (const PathExtensionClass& entryL : pathExtensionClasses) {
    if (lowerL == entryL.extension) return entryL.className;
  }
  // The fallback is taken by position, not by its key, so new rows must go before the last one.
  return pathExtensionClasses[std::size(pathExtensionClasses) - 1].className;
}

// The string member that makes a path absolute: here beside the current
// directory it takes a relative path from, the string template standing below
// the paths.
template <class T>
ert_TmplString<T>& ert_TmplString<T>::normalizePath() {
  // Must come first, since the tests and searches below look for backslashes only.
  toBackslashes();
  const T* pathL = this->dataE;
  bool absoluteL =
      (lengthE >= 1 && pathL[0] == '\\') ||
      (lengthE >= 3 && std::isalpha(static_cast<unsigned char>(pathL[0])) &&
       pathL[1] == ':' && pathL[2] == '\\');
  // In "\home" the path "x\y\..\z" first becomes "\home\x\y\..\z". If the current directory cannot
  // be determined it is empty, and "x" becomes "\x".
  if (!absoluteL) {
    ert_TmplString currentL(esm_currentDir().cStr());
    currentL += "\\";
    currentL += this->dataE;
    *this = currentL;
  }
  int32 foundL = 0;
  int32 fromL = 0;
  // For "\a\.\b" the match is at 2: the text is cut to "\a" and the rest from index 4, "\b", is
  // appended.
  while (find("\\.\\", foundL, fromL)) {
    ert_TmplString restL = subString(foundL + 2);
    lengthE = foundL;
    this->dataE[lengthE] = 0;
    *this += restL.cStr();
    // The backslash now at this index may begin another "\.\", so the search resumes on it and not
    // behind it.
    fromL = foundL;
  }
  fromL = 0;
  while (find("\\..\\", foundL, fromL)) {
    // Looks back for the backslash before the name that ".." cancels. In "\a\b\..\c" the match is
    // at 4 and this stops at 2, so "\a\" is kept and "c" from index 8 is appended.
    int32 previousL = foundL - 1;
    while (previousL >= 0 && this->dataE[previousL] != '\\') --previousL;
    // Nothing stands before the "..", as in "\..\x". The steps resolved so far stay resolved, and
    // the rest of the path is left as it is.
    if (previousL < 0) {
      ebs_printf(
          "void ert_TmplString< T >::normalizePath(): processed path contains "
          "parent directory string '..' but parent directory cannot be "
          "determined\n");
      return *this;
    }
    ert_TmplString restL = subString(foundL + 4);
    lengthE = previousL + 1;
    this->dataE[lengthE] = 0;
    *this += restL.cStr();
    // Resumes at the kept backslash, so that the second ".." of "\a\b\c\..\..\d" is found once the
    // first has been removed.
    fromL = previousL;
  }
  return *this;
}

// The member is defined in a source file, so users of char strings elsewhere need this
// instantiation to link.
template ert_TmplString<char>& ert_TmplString<char>::normalizePath();
