/*
 * Manages counted strings, variants and a per-thread error slot. Each string is one heap block
 * with its byte count in front, so its length is read without a scan and zero units may appear
 * inside. Variants own their strings and object references: VariantCopy duplicates that ownership
 * and VariantClear gives it up. A new ErrorRecord is filled through its ICreateErrorInfo side,
 * parked in the thread's slot by SetErrorInfo and taken out again by GetErrorInfo, with one
 * counted reference held at each stop.
 */
#include "platform/com/comauto.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace platform {

namespace {

// The byte count sits in the 4 bytes before the first unit; the block
// starts 8 bytes before it so that the units keep 8-byte alignment.
constexpr size_t kHeaderBytes = 8;

uint32_t* ByteCountOf(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) -
                                     sizeof(uint32_t));
}

size_t Length(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Both bases derive separately from IUnknown, so the casts in QueryInterface pick which one the
// caller gets. IID_IUnknown is answered through IErrorInfo from either side, so comparing those
// pointers tells whether two interfaces belong to one object.
class ErrorRecord : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *object = static_cast<ICreateErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is kept in a local because the object may be gone by the time it is returned.
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Copy(source_, source); }
  HRESULT GetDescription(BSTR* description) override {
    return Copy(description_, description);
  }

  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(const char16_t* source) override {
    // The text is copied, so the caller may free its buffer; null is stored as empty.
    source_ = source ? source : u"";
    return S_OK;
  }
  HRESULT SetDescription(const char16_t* description) override {
    description_ = description ? description : u"";
    return S_OK;
  }

 private:
  ~ErrorRecord() override = default;

  // An empty text still yields a non-null, zero-length string, so a null result here means that
  // the allocation failed.
  static HRESULT Copy(const std::u16string& text, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  // Starts at 1: that reference belongs to whoever created the record.
  std::atomic<uint32_t> refs_{1};
  GUID guid_ = GUID_NULL;
  std::u16string source_;
  std::u16string description_;
};

// The calling thread's error information; released when the thread ends.
struct ThreadErrorInfo {
  ~ThreadErrorInfo() {
    if (info) info->Release();
  }
  IErrorInfo* info = nullptr;
};

thread_local ThreadErrorInfo t_error_info;

}  // namespace

BSTR SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  const size_t length = Length(text);
  // 4294967295 / 2 / 2 = 1073741823 units at most, which keeps the cast to 32 bits below exact.
  if (length > std::numeric_limits<uint32_t>::max() / sizeof(char16_t) / 2) {
    return nullptr;
  }
  return SysAllocStringLen(text, static_cast<uint32_t>(length));
}

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  const uint64_t bytes = static_cast<uint64_t>(length) * sizeof(char16_t);
  if (bytes > std::numeric_limits<uint32_t>::max() - kHeaderBytes -
                  sizeof(char16_t)) {
    return nullptr;
  }
  // For "Hi" this is 8 + 4 + 2 = 14 bytes: the count 4 at offset 4, the units at 8 and 10, the
  // terminator at 12.
  char* block = static_cast<char*>(
      std::malloc(kHeaderBytes + static_cast<size_t>(bytes) + sizeof(char16_t)));
  if (!block) return nullptr;
  BSTR units = reinterpret_cast<BSTR>(block + kHeaderBytes);
  *ByteCountOf(units) = static_cast<uint32_t>(bytes);
  if (text) {
    std::memcpy(units, text, static_cast<size_t>(bytes));
  } else {
    std::memset(units, 0, static_cast<size_t>(bytes));
  }
  units[length] = u'\0';
  return units;
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - kHeaderBytes);
}

uint32_t SysStringLen(BSTR text) {
  return text ? *ByteCountOf(text) / sizeof(char16_t) : 0;
}

void VariantInit(VARIANT* value) {
  if (!value) return;
  std::memset(value, 0, sizeof(*value));
  value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  switch (value->vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I4:
      break;
    case VT_BSTR:
      SysFreeString(value->bstrVal);
      break;
    case VT_DISPATCH:
      if (value->pdispVal) value->pdispVal->Release();
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (dest == source) return S_OK;
  // The copy is completed before |dest| is cleared, so a failed allocation or an unknown type
  // leaves |dest| as it was. It also takes the new object reference before the old one is dropped,
  // which matters when both hold the same object.
  VARIANT copy;
  VariantInit(&copy);
  switch (source->vt) {
    case VT_EMPTY:
    case VT_NULL:
      copy.vt = source->vt;
      break;
    case VT_I4:
      copy.vt = VT_I4;
      copy.lVal = source->lVal;
      break;
    case VT_BSTR:
      copy.vt = VT_BSTR;
      if (source->bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal,
                                         SysStringLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
      break;
    case VT_DISPATCH:
      copy.vt = VT_DISPATCH;
      copy.pdispVal = source->pdispVal;
      if (copy.pdispVal) copy.pdispVal->AddRef();
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  HRESULT hr = VariantClear(dest);
  if (Failed(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = static_cast<ICreateErrorInfo*>(new ErrorRecord());
  return S_OK;
}

HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // The new reference is taken before the old one is released, so setting the record that is
  // already there cannot destroy it.
  if (info) info->AddRef();
  IErrorInfo* old = t_error_info.info;
  t_error_info.info = info;
  if (old) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *info = t_error_info.info;
  // The slot's reference passes to the caller without AddRef; the caller must release it.
  t_error_info.info = nullptr;
  return *info ? S_OK : S_FALSE;
}

}  // namespace platform
