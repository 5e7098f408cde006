// The errors of a failed file open, shared by the file streams.
#ifndef TARSEL_COMMON_ESM_FILEOPENERROR_H_
#define TARSEL_COMMON_ESM_FILEOPENERROR_H_

#include "platform/tarselfiles.h"

// Throws the error class of |resultA| for the open done by |signatureA|
// (for example "void esm_InFStream::open( const ert_String& fileA,
// esm_IOType ioTypeA )") on |fileA| as given; |notFoundA| and |accessA| are
// the texts after "(File '%s') " for the not-found and access classes.
[[noreturn]] void esm_throwFileOpenError(platform::TarselOpenResult resultA,
                                         const char* signatureA,
                                         const char* fileA,
                                         const char* notFoundA,
                                         const char* accessA);

#endif  // TARSEL_COMMON_ESM_FILEOPENERROR_H_
