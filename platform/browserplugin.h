// The browser plugin interface as this system uses it: the handles, the
// scriptable object model, the stream record, the two function tables that
// the browser and the plugin exchange at load time, and the codes the plugin
// returns and asks for. Only what our plugin and our test host call is
// declared; both sides are built from this one header.
#ifndef PLATFORM_BROWSERPLUGIN_H_
#define PLATFORM_BROWSERPLUGIN_H_

#include <stdint.h>

extern "C" {

using NPError = int16_t;
using NPReason = int16_t;
using NPBool = uint8_t;
using NPUTF8 = char;
using NPMIMEType = char*;

// Results of the plugin and browser functions.
inline constexpr NPError NPERR_NO_ERROR = 0;
inline constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
inline constexpr NPError NPERR_INVALID_PARAM = 9;
inline constexpr NPError NPERR_INVALID_URL = 10;

// Why a stream or a URL request ended.
inline constexpr NPReason NPRES_DONE = 0;
inline constexpr NPReason NPRES_NETWORK_ERR = 1;
inline constexpr NPReason NPRES_USER_BREAK = 2;

// Instance modes of NPP_New.
inline constexpr uint16_t NP_EMBED = 1;
inline constexpr uint16_t NP_FULL = 2;

// Stream delivery types (NPP_NewStream's |stype|).
inline constexpr uint16_t NP_NORMAL = 1;

// The browser's interface version (NPNetscapeFuncs::version): major number in
// the high byte, minor number in the low byte. Streams carry the response
// header block from minor version 17 on.
inline constexpr uint16_t NPVERS_HAS_RESPONSE_HEADERS = 17;

// Values the browser asks of the plugin (NPP_GetValue).
enum NPPVariable {
  NPPVpluginScriptableNPObject = 15,
};

// Values the plugin asks of the browser (NPN_GetValue).
enum NPNVariable {
  NPNVWindowNPObject = 15,
  NPNVdocumentOrigin = 22,
};

// One plugin instance. |pdata| is the plugin's, |ndata| the browser's.
struct NPP_t {
  void* pdata;
  void* ndata;
};
using NPP = NPP_t*;

struct NPSavedData {
  int32_t len;
  void* buf;
};

// The plugin draws nothing; the window and print records stay opaque.
struct NPWindow;
struct NPPrint;

// A stream the browser feeds to the plugin, for example the response to a
// posted URL. |headers| is the response's status line and header lines
// (each ending in a line feed) from interface version 17 on, else null.
struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
};

// Scripting.
using NPIdentifier = void*;

struct NPString {
  const NPUTF8* UTF8Characters;
  uint32_t UTF8Length;
};

enum NPVariantType {
  NPVariantType_Void = 0,
  NPVariantType_Null = 1,
  NPVariantType_Bool = 2,
  NPVariantType_Int32 = 3,
  NPVariantType_Double = 4,
  NPVariantType_String = 5,
  NPVariantType_Object = 6,
};

struct NPObject;

struct NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
};

struct NPClass;

// The header of every scriptable object; implementations put their own
// members after it.
struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

using NPAllocateFunctionPtr = NPObject* (*)(NPP npp, NPClass* aClass);
using NPDeallocateFunctionPtr = void (*)(NPObject* npobj);
using NPInvalidateFunctionPtr = void (*)(NPObject* npobj);
using NPHasMethodFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name);
using NPInvokeFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name,
                                     const NPVariant* args, uint32_t argCount,
                                     NPVariant* result);
using NPInvokeDefaultFunctionPtr = bool (*)(NPObject* npobj,
                                            const NPVariant* args,
                                            uint32_t argCount,
                                            NPVariant* result);
using NPHasPropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name);
using NPGetPropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name,
                                          NPVariant* result);
using NPSetPropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name,
                                          const NPVariant* value);
using NPRemovePropertyFunctionPtr = bool (*)(NPObject* npobj,
                                             NPIdentifier name);
using NPEnumerationFunctionPtr = bool (*)(NPObject* npobj,
                                          NPIdentifier** value,
                                          uint32_t* count);
using NPConstructFunctionPtr = bool (*)(NPObject* npobj, const NPVariant* args,
                                        uint32_t argCount, NPVariant* result);

// Structure version 3: the version that has |construct|.
inline constexpr uint32_t NP_CLASS_STRUCT_VERSION_CTOR = 3;

struct NPClass {
  uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

// The plugin functions (NP_GetEntryPoints fills the table).
using NPP_NewProcPtr = NPError (*)(NPMIMEType pluginType, NPP instance,
                                   uint16_t mode, int16_t argc, char* argn[],
                                   char* argv[], NPSavedData* saved);
using NPP_DestroyProcPtr = NPError (*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError (*)(NPP instance, NPWindow* window);
using NPP_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type,
                                         NPStream* stream, NPBool seekable,
                                         uint16_t* stype);
using NPP_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream,
                                             NPReason reason);
using NPP_StreamAsFileProcPtr = void (*)(NPP instance, NPStream* stream,
                                         const char* fname);
using NPP_WriteReadyProcPtr = int32_t (*)(NPP instance, NPStream* stream);
using NPP_WriteProcPtr = int32_t (*)(NPP instance, NPStream* stream,
                                     int32_t offset, int32_t len,
                                     void* buffer);
using NPP_PrintProcPtr = void (*)(NPP instance, NPPrint* platformPrint);
using NPP_HandleEventProcPtr = int16_t (*)(NPP instance, void* event);
using NPP_URLNotifyProcPtr = void (*)(NPP instance, const char* url,
                                      NPReason reason, void* notifyData);
using NPP_GetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable,
                                        void* value);
using NPP_SetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable,
                                        void* value);

struct NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
};

// The plugin's table declares interface version 23. Its size is the record's
// own: 60 bytes on a 32-bit system, wider where pointers are.
inline constexpr uint16_t kNPPluginFuncsVersion = 23;
inline constexpr uint16_t kNPPluginFuncsSize = sizeof(NPPluginFuncs);
static_assert(sizeof(void*) != 4 || sizeof(NPPluginFuncs) == 60,
              "the plugin table is 60 bytes with 32-bit pointers");

// The browser functions the plugin calls.
using NPN_UserAgentProcPtr = const char* (*)(NPP instance);
using NPN_MemAllocProcPtr = void* (*)(uint32_t size);
using NPN_MemFreeProcPtr = void (*)(void* ptr);
using NPN_GetURLNotifyProcPtr = NPError (*)(NPP instance, const char* url,
                                            const char* target,
                                            void* notifyData);
using NPN_PostURLNotifyProcPtr = NPError (*)(NPP instance, const char* url,
                                             const char* target, uint32_t len,
                                             const char* buf, NPBool file,
                                             void* notifyData);
using NPN_GetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable,
                                        void* value);
using NPN_GetStringIdentifierProcPtr = NPIdentifier (*)(const NPUTF8* name);
using NPN_GetStringIdentifiersProcPtr = void (*)(const NPUTF8** names,
                                                 int32_t nameCount,
                                                 NPIdentifier* identifiers);
using NPN_CreateObjectProcPtr = NPObject* (*)(NPP npp, NPClass* aClass);
using NPN_RetainObjectProcPtr = NPObject* (*)(NPObject* obj);
using NPN_ReleaseObjectProcPtr = void (*)(NPObject* obj);
using NPN_InvokeDefaultProcPtr = bool (*)(NPP npp, NPObject* obj,
                                          const NPVariant* args,
                                          uint32_t argCount,
                                          NPVariant* result);
using NPN_GetPropertyProcPtr = bool (*)(NPP npp, NPObject* obj,
                                        NPIdentifier propertyName,
                                        NPVariant* result);
using NPN_ReleaseVariantValueProcPtr = void (*)(NPVariant* variant);

// Strings that the browser hands over (a document origin, a string variant)
// are allocated with |memalloc| and freed by the receiver with |memfree|.
struct NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;
  NPN_UserAgentProcPtr uagent;
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_GetURLNotifyProcPtr geturlnotify;
  NPN_PostURLNotifyProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_GetStringIdentifierProcPtr getstringidentifier;
  NPN_GetStringIdentifiersProcPtr getstringidentifiers;
  NPN_CreateObjectProcPtr createobject;
  NPN_RetainObjectProcPtr retainobject;
  NPN_ReleaseObjectProcPtr releaseobject;
  NPN_InvokeDefaultProcPtr invokeDefault;
  NPN_GetPropertyProcPtr getproperty;
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;
};

// The module exports a browser looks up after loading the plugin.
using NP_InitializeFunc = NPError (*)(NPNetscapeFuncs* browser_functions);
using NP_GetEntryPointsFunc = NPError (*)(NPPluginFuncs* plugin_functions);
using NP_ShutdownFunc = NPError (*)();

}  // extern "C"

// Variant helpers (no allocation: a string variant points at the caller's
// text).
inline void VOID_TO_NPVARIANT(NPVariant& v) {
  v.type = NPVariantType_Void;
  v.value.objectValue = nullptr;
}
inline void NULL_TO_NPVARIANT(NPVariant& v) {
  v.type = NPVariantType_Null;
  v.value.objectValue = nullptr;
}
inline void BOOLEAN_TO_NPVARIANT(bool b, NPVariant& v) {
  v.type = NPVariantType_Bool;
  v.value.boolValue = b;
}
inline void INT32_TO_NPVARIANT(int32_t i, NPVariant& v) {
  v.type = NPVariantType_Int32;
  v.value.intValue = i;
}
inline void DOUBLE_TO_NPVARIANT(double d, NPVariant& v) {
  v.type = NPVariantType_Double;
  v.value.doubleValue = d;
}
inline void STRINGN_TO_NPVARIANT(const NPUTF8* chars, uint32_t len,
                                 NPVariant& v) {
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = chars;
  v.value.stringValue.UTF8Length = len;
}
inline void OBJECT_TO_NPVARIANT(NPObject* obj, NPVariant& v) {
  v.type = NPVariantType_Object;
  v.value.objectValue = obj;
}

#endif  // PLATFORM_BROWSERPLUGIN_H_
