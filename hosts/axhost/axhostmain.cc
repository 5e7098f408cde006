// axhost: hosts the ActiveX control like a browser page does.
//
//   axhost --register MODULE | --unregister MODULE
//       loads the server module and calls its DllRegisterServer /
//       DllUnregisterServer.
//   axhost --query KEY NAME [KEY NAME]...
//       prints values of the classes hive (NAME "" is the default value),
//       one event per pair in their order.
//   axhost --scenario [--url URL] [--progid ID] [--site-shape SHAPE]
//          [--wait-ms N] [--user-registry-string KEY NAME VALUE]...
//       creates the control by ProgID through the registry, gives it a site
//       for the page URL, assigns a page function to onmessage, waits for
//       ["o-ready"], sends ["ping"] and waits for ["pong"], with the bad
//       inputs of a page in between. SHAPE: normal, noservice, nobrowser,
//       nolocation.
//
// Every result is printed as one JSON object per line:
//   {"event":"register"|"unregister","hr":N}
//   {"event":"query","key":K,"name":N,"exists":B,"value":V}
//   {"event":"create"|"intercept"|"safety"|"site"|"get"|"put"|"call"|
//    "wait"|"message"|"done", ...}
// HRESULTs are printed as signed numbers.
#include <dlfcn.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/axhost/axscript.h"
#include "hosts/axhost/axsite.h"
#include "hosts/axhost/pagefunction.h"
#include "hosts/axhost/pageloop.h"
#include "platform/com/comcontrol.h"
#include "platform/com/comtypelib.h"
#include "vesk/base/json.h"
#include "vesk/base/regkey.h"
#include "vesk/base/stringencode.h"

namespace {

using platform::HRESULT;

// The capture filter that a loaded plugin keeps out of the process.
constexpr platform::CLSID kCaptureFilter = {
    0x1B544C22, 0xFD0B, 0x11CE, {0x8C, 0x63, 0x00, 0xAA, 0x00, 0x44, 0xB5, 0x1E}};

void Print(const Json::Value& event) {
  std::string line = vesk_base::JsonValueToString(event);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

Json::Value Event(const char* name, HRESULT hr) {
  Json::Value event;
  event["event"] = name;
  event["hr"] = hr;
  return event;
}

void PrintScript(const char* name, const char* member,
                 const platform::ScriptResult& result) {
  Json::Value event = Event(name, result.hr);
  event["member"] = member;
  event["ok"] = platform::Succeeded(result.hr);
  if (!result.error.empty()) event["error"] = result.error;
  if (!result.source.empty()) event["source"] = result.source;
  if (!result.value.empty()) event["value"] = result.value;
  Print(event);
}

// The description of the calling thread's error information ("" if none).
std::string TakeErrorText() {
  platform::IErrorInfo* info = nullptr;
  if (platform::GetErrorInfo(0, &info) != platform::S_OK || !info) return "";
  platform::BSTR text = nullptr;
  info->GetDescription(&text);
  info->Release();
  std::string out = vesk_base::ToUtf8(text, platform::SysStringLen(text));
  platform::SysFreeString(text);
  return out;
}

int RunServerExport(const char* module, const char* export_name,
                    const char* event) {
  void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    std::fprintf(stderr, "axhost: %s\n", error ? error : "dlopen failed");
    return 2;
  }
  using Export = HRESULT (*)();
  auto function = reinterpret_cast<Export>(dlsym(handle, export_name));
  if (!function) {
    std::fprintf(stderr, "axhost: %s has no %s\n", module, export_name);
    return 2;
  }
  HRESULT hr = function();
  Print(Event(event, hr));
  return hr == platform::S_OK ? 0 : 1;
}

int Query(const std::string& key_name, const std::string& value_name) {
  Json::Value event;
  event["event"] = "query";
  event["key"] = key_name;
  event["name"] = value_name;
  vesk_base::RegKey key;
  std::u16string key16 = vesk_base::ToUtf16(key_name);
  std::u16string name16 = vesk_base::ToUtf16(value_name);
  bool exists = vesk_base::HResultSucceeded(
      key.Open(platform::HKEY_CLASSES_ROOT, key16.c_str(), platform::KEY_READ));
  event["exists"] = exists;
  std::u16string value;
  if (exists && vesk_base::HResultSucceeded(key.GetValue(
                    name16.empty() ? nullptr : name16.c_str(), &value))) {
    event["value"] = vesk_base::ToUtf8(value.data(), value.size());
  } else {
    event["value"] = Json::Value::null;
  }
  Print(event);
  return 0;
}

int Usage();

std::string TakeUtf8(platform::BSTR text) {
  const std::string copy =
      vesk_base::ToUtf8(text ? text : u"", platform::SysStringLen(text));
  platform::SysFreeString(text);
  return copy;
}

// The registered type library |libid| of |version| ("1.0"), as a script host
// would read it: its types with their members or implemented interfaces.
int DescribeTypeLib(const std::string& libid, const std::string& version) {
  Json::Value event;
  event["event"] = "typelib";
  platform::GUID guid;
  unsigned major = 0, minor = 0;
  if (!platform::GuidFromString(libid, &guid) ||
      std::sscanf(version.c_str(), "%x.%x", &major, &minor) != 2) {
    return Usage();
  }
  platform::ITypeLib* lib = nullptr;
  const HRESULT hr = platform::LoadRegTypeLib(
      guid, static_cast<uint16_t>(major), static_cast<uint16_t>(minor), 0,
      &lib);
  event["hr"] = hr;
  if (platform::Succeeded(hr)) {
    platform::BSTR name = nullptr;
    lib->GetDocumentation(-1, &name);
    event["name"] = TakeUtf8(name);
    Json::Value types(Json::arrayValue);
    for (uint32_t i = 0; i < lib->GetTypeInfoCount(); ++i) {
      platform::ITypeInfo* info = nullptr;
      if (platform::Failed(lib->GetTypeInfo(i, &info))) continue;
      platform::TYPEATTR attr = {};
      info->GetTypeAttr(&attr);
      Json::Value type;
      info->GetDocumentation(platform::MEMBERID_NIL, &name);
      type["name"] = TakeUtf8(name);
      type["guid"] = platform::GuidToString(attr.guid);
      type["kind"] = attr.typekind;
      Json::Value members(Json::arrayValue);
      for (uint32_t f = 0; f < attr.cFuncs; ++f) {
        platform::FUNCDESC desc = {};
        if (platform::Failed(info->GetFuncDesc(f, &desc))) continue;
        Json::Value member;
        info->GetDocumentation(desc.memid, &name);
        member["name"] = TakeUtf8(name);
        member["id"] = desc.memid;
        member["kind"] = desc.invkind;
        members.append(member);
      }
      type["members"] = members;
      Json::Value interfaces(Json::arrayValue);
      for (uint32_t n = 0; n < attr.cImplTypes; ++n) {
        platform::ITypeInfo* implemented = nullptr;
        if (platform::Failed(info->GetImplTypeInfo(n, &implemented))) continue;
        platform::TYPEATTR implemented_attr = {};
        implemented->GetTypeAttr(&implemented_attr);
        interfaces.append(platform::GuidToString(implemented_attr.guid));
        implemented->Release();
      }
      type["interfaces"] = interfaces;
      types.append(type);
      info->Release();
    }
    event["types"] = types;
    lib->Release();
  }
  Print(event);
  return 0;
}

struct ScenarioOptions {
  std::string url = "https://meet.orvane.test/call";
  std::string progid = "OrvaneVesk.Plugin";
  platform::AxSite::Shape shape = platform::AxSite::Shape::kNormal;
  int wait_ms = 60000;
};

bool Delivered(platform::PageFunction* function, const char* method) {
  const std::string prefix = std::string("[\"") + method + "\"";
  for (const std::string& call : function->calls()) {
    if (call.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

void CheckIntercept(const char* stage) {
  platform::IUnknown* object = nullptr;
  HRESULT hr = platform::CoCreateInstance(
      kCaptureFilter, nullptr, platform::CLSCTX_INPROC_SERVER,
      platform::IID_IUnknown, reinterpret_cast<void**>(&object));
  if (object) object->Release();
  Json::Value event = Event("intercept", hr);
  event["stage"] = stage;
  Print(event);
}

int Scenario(const ScenarioOptions& options) {
  platform::PageLoop loop;
  CheckIntercept("before");

  platform::CLSID clsid;
  std::u16string progid = vesk_base::ToUtf16(options.progid);
  HRESULT hr = platform::CLSIDFromProgID(progid.c_str(), &clsid);
  platform::IDispatch* control = nullptr;
  if (platform::Succeeded(hr)) {
    hr = platform::CoCreateInstance(clsid, nullptr,
                                    platform::CLSCTX_INPROC_SERVER,
                                    platform::IID_IDispatch,
                                    reinterpret_cast<void**>(&control));
  }
  Json::Value created = Event("create", hr);
  if (platform::Succeeded(hr)) created["clsid"] = platform::GuidToString(clsid);
  Print(created);
  if (!control) return 1;
  CheckIntercept("loaded");

  platform::IObjectSafety* safety = nullptr;
  platform::IObjectWithSite* with_site = nullptr;
  control->QueryInterface(platform::IID_IObjectSafety,
                          reinterpret_cast<void**>(&safety));
  control->QueryInterface(platform::IID_IObjectWithSite,
                          reinterpret_cast<void**>(&with_site));
  if (!safety || !with_site) {
    Print(Event("create", platform::E_NOINTERFACE));
    control->Release();
    return 1;
  }
  {
    const uint32_t caller = platform::INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    const uint32_t both = caller | platform::INTERFACESAFE_FOR_UNTRUSTED_DATA;
    Json::Value event = Event(
        "safety", safety->SetInterfaceSafetyOptions(platform::IID_IDispatch,
                                                    caller, caller));
    event["unsupported_hr"] = safety->SetInterfaceSafetyOptions(
        platform::IID_IDispatch, both, both);
    Print(event);
  }

  platform::AxSite* site = platform::AxSite::Create(options.url, options.shape);
  hr = with_site->SetSite(site);
  Json::Value site_event = Event("site", hr);
  if (platform::Failed(hr)) site_event["error"] = TakeErrorText();
  Print(site_event);
  const bool have_channel = platform::Succeeded(hr);

  PrintScript("get", "version", platform::AxScript::Get(control, u"version"));

  // Bad input of a page: a string where a function belongs, and a message
  // before any function was assigned.
  {
    std::u16string text = u"not a function";
    platform::VARIANT value;
    platform::VariantInit(&value);
    value.vt = platform::VT_BSTR;
    value.bstrVal = platform::SysAllocString(text.c_str());
    PrintScript("put", "onmessage",
                platform::AxScript::Put(control, u"onmessage", value));
    platform::VariantClear(&value);
  }
  PrintScript("call", "send",
              platform::AxScript::Call(control, u"send", "[\"ping\"]"));

  platform::PageFunction* callback = platform::PageFunction::Create("cb");
  callback->set_on_call([](const std::string& data) {
    Json::Value event;
    event["event"] = "message";
    event["function"] = "cb";
    event["data"] = data;
    Print(event);
  });
  {
    platform::VARIANT value;
    platform::VariantInit(&value);
    value.vt = platform::VT_DISPATCH;
    value.pdispVal = callback;  // borrowed: Put copies it
    PrintScript("put", "onmessage",
                platform::AxScript::Put(control, u"onmessage", value));
  }

  if (have_channel) {
    Json::Value ready;
    ready["event"] = "wait";
    ready["what"] = "o-ready";
    ready["ok"] = loop.RunUntil([&] { return Delivered(callback, "o-ready"); },
                                options.wait_ms);
    Print(ready);
    if (ready["ok"].asBool()) {
      PrintScript("call", "send",
                  platform::AxScript::Call(control, u"send", "[\"ping\"]"));
      Json::Value pong;
      pong["event"] = "wait";
      pong["what"] = "pong";
      pong["ok"] = loop.RunUntil([&] { return Delivered(callback, "pong"); },
                                 options.wait_ms);
      Print(pong);
    }
  }

  {
    platform::VARIANT value;
    platform::VariantInit(&value);
    value.vt = platform::VT_NULL;
    PrintScript("put", "onmessage",
                platform::AxScript::Put(control, u"onmessage", value));
  }

  with_site->SetSite(nullptr);
  with_site->Release();
  safety->Release();
  control->Release();
  // Let the stopped channel's sockets be disposed of on the page thread.
  loop.RunUntil([] { return false; }, 200);

  Json::Value done;
  done["event"] = "done";
  done["bad_calls"] = callback->bad_calls();
  done["function_references"] = callback->references();
  done["site_references"] = site->references();
  Print(done);
  callback->Release();
  site->Release();
  return 0;
}

bool ParseShape(const std::string& name, platform::AxSite::Shape* shape) {
  using Shape = platform::AxSite::Shape;
  if (name == "normal") *shape = Shape::kNormal;
  else if (name == "noservice") *shape = Shape::kNoServiceProvider;
  else if (name == "nobrowser") *shape = Shape::kNoBrowser;
  else if (name == "nolocation") *shape = Shape::kLocationFails;
  else return false;
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: axhost --register MODULE | --unregister MODULE |\n"
               "       --query KEY NAME [KEY NAME]... | --typelib LIBID VERSION |\n"
               "       --scenario [--url URL] [--progid ID] [--site-shape S]\n"
               "                  [--wait-ms N]\n"
               "                  [--user-registry-string KEY NAME VALUE]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode == "--register" && argc == 3) {
    return RunServerExport(argv[2], "DllRegisterServer", "register");
  }
  if (mode == "--unregister" && argc == 3) {
    return RunServerExport(argv[2], "DllUnregisterServer", "unregister");
  }
  if (mode == "--query" && argc >= 4 && argc % 2 == 0) {
    for (int i = 2; i < argc; i += 2) Query(argv[i], argv[i + 1]);
    return 0;
  }
  if (mode == "--typelib" && argc == 4) {
    return DescribeTypeLib(argv[2], argv[3]);
  }
  if (mode != "--scenario") return Usage();

  ScenarioOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--url" && i + 1 < argc) {
      options.url = argv[++i];
    } else if (arg == "--progid" && i + 1 < argc) {
      options.progid = argv[++i];
    } else if (arg == "--site-shape" && i + 1 < argc) {
      if (!ParseShape(argv[++i], &options.shape)) return Usage();
    } else if (arg == "--wait-ms" && i + 1 < argc) {
      options.wait_ms = std::atoi(argv[++i]);
      if (options.wait_ms <= 0) return Usage();
    } else if (arg == "--user-registry-string" && i + 3 < argc) {
      // As an installer would write it, before the control is created.
      std::u16string key = u"HKCU\\" + vesk_base::ToUtf16(argv[i + 1]);
      std::u16string name = vesk_base::ToUtf16(argv[i + 2]);
      std::u16string value = vesk_base::ToUtf16(argv[i + 3]);
      i += 3;
      if (!vesk_base::HResultSucceeded(vesk_base::RegKey::SetValueStatic(
              key.c_str(), name.c_str(), value.c_str()))) {
        std::fprintf(stderr, "axhost: cannot write the user registry\n");
        return 2;
      }
    } else {
      return Usage();
    }
  }
  return Scenario(options);
}
