// Paths of the library's data files. Names keep the library's form: '\\'
// separates, '/' is accepted and turned into '\\', and a path is absolute
// when it begins with '\\' (a system path "/a/b" is "\a\b") or with a drive
// letter, ':' and '\\'.
#ifndef TARSEL_COMMON_ESM_PATH_H_
#define TARSEL_COMMON_ESM_PATH_H_

#include "tarsel_legacy/Kernel/common/src/esm_iotype.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplstring.h"

// The current working directory in the library's form; empty (with a
// diagnostic) when it cannot be determined.
ert_String esm_currentDir();
void esm_currentDir(ert_String& dirA);

// Whether the access check with |modeA| (4: read) succeeds on |pathA|.
bool esm_fileAccessible(const char* pathA, int32 modeA);

// Finds |fileNameA| along the directories in the environment variable
// |variableNameA| (entries separated by runs of blanks or ';'). An absolute
// name, or any name when the variable is unset, is the result as given;
// otherwise the first entry under which the file passes the access check
// with |modeA|, else the name with '/' turned into '\\'. |foundA| (when
// given) tells whether an entry matched.
void esm_resolvePath(ert_String& resultA, const char* fileNameA,
                     const char* variableNameA, int32 modeA, bool* foundA);

// The io type of an image extension (any case); false for others and for
// extensions of 0 or more than 5 characters.
bool esm_ioTypeOfExtension(const ert_String& extensionA, esm_IOType& ioTypeA);
// The class to create for a file of that extension that holds no class id.
const char* esm_classNameOfExtension(const char* extensionA);

#endif  // TARSEL_COMMON_ESM_PATH_H_
