// The plugin-interface front end: the module's exports, the plugin functions
// the browser calls for each instance, and the per-instance data that ties a
// page element to its script object and its channel to the helper.
#ifndef VESK_VERNOSTIN_PLUGIN_NPAPI_PLUGIN_H_
#define VESK_VERNOSTIN_PLUGIN_NPAPI_PLUGIN_H_

#include <string>

#include "platform/browserplugin.h"

namespace ostin {

class ClientChannel;
class ClientChannelDelegate;

// The instance's private data (NPP::pdata).
struct PluginInstanceData {
  NPObject* script_object = nullptr;  // one reference owned
  ClientChannel* channel = nullptr;   // owned; made by NPP_New
  NPObject* onmessage = nullptr;      // one reference owned, or null
  NPObject* onerror = nullptr;        // one reference owned, or null
  std::string onmessageglobal;        // global page function, or empty
};

// The browser's function table as NP_Initialize received it (null before).
const NPNetscapeFuncs* BrowserFunctions();

// The instance data of |npp|, or null when it has none.
PluginInstanceData* InstanceData(NPP npp);

// Replaces a stored callback: the new object is retained before the old one
// is released, so storing the same object again keeps it alive.
void StoreCallback(NPObject** slot, NPObject* object);

// Starts the instance's channel unless it has none or it already runs.
void StartClientChannel(PluginInstanceData* data);

// The page URL: the document origin when the browser gives one, else
// window.location.href, else "".
std::string GetURL(NPP instance);

// Releases the callbacks and the script object, stops the channel when it
// runs, deletes it and then |data|.
void DestroyInstanceData(PluginInstanceData* data);

// Makes the channel of each new instance. Tests put a fake channel here; null
// restores ClientChannel::Create.
using ClientChannelFactory = ClientChannel* (*)(ClientChannelDelegate* delegate,
                                                const std::string& url);
void SetClientChannelFactoryForTesting(ClientChannelFactory factory);

// Raises the browser process's priority class when its user agent asks for
// it (see NPP_New). Tests watch for the call here.
using PriorityRaiser = void (*)();
void SetPriorityRaiserForTesting(PriorityRaiser raiser);

}  // namespace ostin

// The module's exports, looked up by the browser after loading the plugin.
extern "C" {
NPError NP_Initialize(NPNetscapeFuncs* browser_functions);
NPError NP_GetEntryPoints(NPPluginFuncs* plugin_functions);
NPError NP_Shutdown();
}

#endif  // VESK_VERNOSTIN_PLUGIN_NPAPI_PLUGIN_H_
