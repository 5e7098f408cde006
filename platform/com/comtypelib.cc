/*
 * Presents a constant description table as type library and type information objects. A
 * DescribedTypeLib makes a fresh DescribedTypeInfo on each request and keeps no pointer to it,
 * while each type information object holds a reference to its library. References therefore run
 * one way only, and the library lives as long as any type taken from it. Names leave as newly
 * allocated strings that the caller frees, whereas parameter lists point straight into the
 * description.
 */
#include "platform/com/comtypelib.h"

#include "platform/com/comobject.h"

namespace platform {

namespace {

// Folds only the letters A to Z. The difference test comes first, so a shorter name fails at its
// terminator: "Go" against "Gone" stops when 0 meets 'n'.
bool SameMemberName(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const char16_t x = *a >= u'A' && *a <= u'Z' ? *a + (u'a' - u'A') : *a;
    const char16_t y = *b >= u'A' && *b <= u'Z' ? *b + (u'a' - u'A') : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

class DescribedTypeLib;

// One type of a library; holds a reference to its library.
class DescribedTypeInfo : public ComObject<ITypeInfo, IID_ITypeInfo> {
 public:
  DescribedTypeInfo(DescribedTypeLib* lib, uint32_t index);

  HRESULT GetTypeAttr(TYPEATTR* attr) override {
    if (attr == nullptr) return E_POINTER;
    attr->guid = type_.guid;
    attr->typekind = type_.kind;
    attr->cFuncs = type_.member_count;
    attr->cImplTypes = type_.interface_count;
    return S_OK;
  }

  HRESULT GetFuncDesc(uint32_t index, FUNCDESC* desc) override {
    if (desc == nullptr) return E_POINTER;
    // Valid indexes run from 0 to member_count - 1. A property with a get and a put has two
    // entries, each with its own index.
    if (index >= type_.member_count) return TYPE_E_ELEMENTNOTFOUND;
    const TypeMemberDescription& member = type_.members[index];
    *desc = {member.id, member.kind, member.result, member.param_count,
             member.params};
    return S_OK;
  }

  HRESULT GetNames(DISPID id, BSTR* names, uint32_t max,
                   uint32_t* count) override {
    if (names == nullptr || count == nullptr) return E_POINTER;
    *count = 0;
    const TypeMemberDescription* member = Find(id);
    if (member == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    // Slot 0 takes the member's name and slot i the name of parameter i - 1. With two parameters
    // and |max| 2, the member and its first parameter are written and |*count| ends at 2.
    for (uint32_t i = 0; i <= member->param_count && i < max; ++i) {
      names[i] = SysAllocString(i == 0 ? member->name
                                       : member->params[i - 1].name);
      ++*count;
    }
    return S_OK;
  }

  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count,
                        DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    // DISPID_UNKNOWN doubles as the "not found" mark tested after the loop, so a described member
    // must not use -1 as its id.
    ids[0] = DISPID_UNKNOWN;
    for (uint16_t i = 0; names[0] != nullptr && i < type_.member_count; ++i) {
      if (SameMemberName(names[0], type_.members[i].name)) {
        ids[0] = type_.members[i].id;
        break;
      }
    }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    // Named arguments are not offered.
    for (uint32_t i = 1; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT GetDocumentation(DISPID id, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    // Tested before the search, since MEMBERID_NIL stands for the type itself and not for a
    // member.
    if (id == MEMBERID_NIL) {
      *name = SysAllocString(type_.name);
      return S_OK;
    }
    const TypeMemberDescription* member = Find(id);
    if (member == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    *name = SysAllocString(member->name);
    return S_OK;
  }

  HRESULT GetImplTypeInfo(uint32_t index, ITypeInfo** info) override;
  HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) override;

 private:
  ~DescribedTypeInfo() override;

  // The first member of |id| (a property may have a get and a put).
  const TypeMemberDescription* Find(DISPID id) const {
    // A linear search, so for a property with two entries the order in the description decides
    // which one supplies the names.
    for (uint16_t i = 0; i < type_.member_count; ++i) {
      if (type_.members[i].id == id) return &type_.members[i];
    }
    return nullptr;
  }

  // A counted reference, taken in the constructor and dropped in the destructor.
  DescribedTypeLib* lib_;
  const uint32_t index_;
  // Refers into the description and does not copy it.
  const TypeDescription& type_;
};

class DescribedTypeLib : public ComObject<ITypeLib, IID_ITypeLib> {
 public:
  explicit DescribedTypeLib(const TypeLibDescription* description)
      : description_(*description) {}

  const TypeLibDescription& description() const { return description_; }

  uint32_t GetTypeInfoCount() override { return description_.type_count; }

  HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    // This check protects the constructor of DescribedTypeInfo, which indexes the type table
    // without one of its own.
    if (index >= description_.type_count) return TYPE_E_ELEMENTNOTFOUND;
    *info = new DescribedTypeInfo(this, index);
    return S_OK;
  }

  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    for (uint16_t i = 0; i < description_.type_count; ++i) {
      if (description_.types[i].guid == guid) return GetTypeInfo(i, info);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }

  HRESULT GetLibAttr(TLIBATTR* attr) override {
    if (attr == nullptr) return E_POINTER;
    *attr = {description_.libid, description_.major, description_.minor};
    return S_OK;
  }

  HRESULT GetDocumentation(int32_t index, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    if (index == -1) {
      *name = SysAllocString(description_.name);
      return S_OK;
    }
    // The negative test covers every value below -1, as -1 itself has been answered above.
    if (index < 0 || index >= description_.type_count) {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    *name = SysAllocString(description_.types[index].name);
    return S_OK;
  }

 private:
  const TypeLibDescription& description_;
};

DescribedTypeInfo::DescribedTypeInfo(DescribedTypeLib* lib, uint32_t index)
    : lib_(lib), index_(index), type_(lib->description().types[index]) {
  lib_->AddRef();
}

DescribedTypeInfo::~DescribedTypeInfo() { lib_->Release(); }

HRESULT DescribedTypeInfo::GetImplTypeInfo(uint32_t index, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index >= type_.interface_count) return TYPE_E_ELEMENTNOTFOUND;
  // The interface is looked up by its GUID in the same library; one that the library does not
  // describe gives TYPE_E_ELEMENTNOTFOUND.
  return lib_->GetTypeInfoOfGuid(type_.interfaces[index], info);
}

HRESULT DescribedTypeInfo::GetContainingTypeLib(ITypeLib** lib,
                                                uint32_t* index) {
  if (lib == nullptr) return E_POINTER;
  // This reference is for the caller, who releases it. The index is optional and may be null.
  lib_->AddRef();
  *lib = lib_;
  if (index != nullptr) *index = index_;
  return S_OK;
}

}  // namespace

HRESULT CreateTypeLib(const TypeLibDescription* description, ITypeLib** lib) {
  if (lib == nullptr) return E_POINTER;
  *lib = nullptr;
  if (description == nullptr) return E_INVALIDARG;
  *lib = new DescribedTypeLib(description);
  return S_OK;
}

}  // namespace platform
