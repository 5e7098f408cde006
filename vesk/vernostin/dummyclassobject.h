// The class factory the capture driver interceptor registers for the
// classes it keeps out of the process: it never creates anything. One
// shared instance; it is never freed by Release.
#ifndef VESK_VERNOSTIN_DUMMYCLASSOBJECT_H_
#define VESK_VERNOSTIN_DUMMYCLASSOBJECT_H_

#include <cstdint>

#include "platform/com/com.h"

namespace ostin {

class DummyClassObject : public platform::IClassFactory {
 public:
  DummyClassObject() = default;
  ~DummyClassObject() override = default;

  // IUnknown: answers IUnknown and IClassFactory only; AddRef and Release
  // always return 1.
  platform::HRESULT QueryInterface(platform::REFIID riid,
                                   void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // IClassFactory: nothing is ever created (E_FAIL) or locked (E_NOTIMPL).
  platform::HRESULT CreateInstance(platform::IUnknown* outer,
                                   platform::REFIID riid,
                                   void** object) override;
  platform::HRESULT LockServer(int32_t lock) override;
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_DUMMYCLASSOBJECT_H_
