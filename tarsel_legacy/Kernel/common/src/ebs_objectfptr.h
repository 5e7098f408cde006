// Pointers that hold an object either inline or by the name of the file it
// is stored in: the name is read first and the object loaded on first use.
#ifndef TARSEL_COMMON_EBS_OBJECTFPTR_H_
#define TARSEL_COMMON_EBS_OBJECTFPTR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"

// The deepest nesting of file loads; a file that refers to itself would
// otherwise load until the stack runs out.
inline constexpr int32 ebs_maxLoadDepth = 64;

// Counts one nested file load while it lives; the one past the limit
// throws "<signatureA>: file references nested deeper than 64".
class ebs_LoadDepthGuard {
 public:
  explicit ebs_LoadDepthGuard(const char* signatureA);
  ~ebs_LoadDepthGuard();
  ebs_LoadDepthGuard(const ebs_LoadDepthGuard&) = delete;
  ebs_LoadDepthGuard& operator=(const ebs_LoadDepthGuard&) = delete;
};

// Throws ert_Error |formatA| with up to 64 bytes that follow in the stream
// for its one "%s".
[[noreturn]] void ebs_throwUnknownContent(esm_InStream& inA, const char* formatA);

// True when |nameA| begins with a '.' and a separator.
bool ebs_isDotRelative(const ert_String& nameA);

class ebs_ObjectFPtr {
 public:
  ebs_ObjectFPtr() = default;
  ebs_ObjectFPtr(const ebs_ObjectFPtr&) = default;
  explicit ebs_ObjectFPtr(const ebs_ObjectPtr& objectA) : objectE(objectA) {}
  virtual ~ebs_ObjectFPtr() = default;
  ebs_ObjectFPtr& operator=(const ebs_ObjectFPtr&) = default;

  // The raw name and a line feed.
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  // clear(), then (text: after blanks and tabs) the rest of the line as the
  // name.
  virtual esm_InStream& read(esm_InStream& inA);
  // Reads the object from the named file, found along QMX_PATH.
  virtual void load();
  virtual void load(const ebs_String& fileNameA);
  // Reads one stored object of the class found at the stream's head.
  virtual esm_InStream& load(esm_InStream& inA) const = 0;

  void setFileName(const char* nameA);
  void setFileName(const ebs_String& nameA);
  const ebs_String& fileName() const { return fileNameE; }
  const ebs_ObjectPtr& object() const { return objectE; }
  void clear();
  // A referenced object is released (read again when needed); an inline
  // one is kept.
  void unload();
  // Whether a name is set and the file it resolves to can be read.
  bool accessible(int32 modeA) const;
  // Loads a referenced object and keeps it inline from now on.
  void collectivate();

  ebs_String fileNameE;
  // Mutable: loading through a constant pointer fills it.
  mutable ebs_ObjectPtr objectE;

 protected:
  // Opens |fullNameA| with the io type detected and reads the object, or
  // lets go of the object when the file is empty.
  void loadStream(const ert_String& fullNameA, bool unloadWhenEmptyA);
};

#endif  // TARSEL_COMMON_EBS_OBJECTFPTR_H_
