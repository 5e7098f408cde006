/*
 * Looks up each libpulse function on the header's list by name and fills one table, which is
 * published only when complete; otherwise an error text is kept in its place.
 */
#include "platform/audio/soundserverlibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

constexpr char kSoundServerLibraryFile[] = "libpulse.so.0";

SoundServerLibrary* g_sound_server_library = nullptr;
std::string* g_sound_server_library_error = nullptr;
std::atomic<const SoundServerLibrary*> g_sound_server_library_for_testing{nullptr};

// Runs inside call_once, which makes the plain globals it sets visible to each caller of Load
// without a lock.
void LoadSoundServerLibrary() {
  void* handle = dlopen(kSoundServerLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror() may return null, from which no string can be built.
    const char* why = dlerror();
    g_sound_server_library_error =
        new std::string(why ? why : kSoundServerLibraryFile);
    return;
  }
  auto* library = new SoundServerLibrary();
  std::string missing;
// Only the first name not found is kept for the error.
#define VESK_SOUND_SERVER_FUNCTION(name)                                 \
  library->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (library->name == nullptr && missing.empty())                       \
    missing = #name;
  VESK_SOUND_SERVER_FUNCTIONS(VESK_SOUND_SERVER_FUNCTION)
#undef VESK_SOUND_SERVER_FUNCTION
  if (!missing.empty()) {
    g_sound_server_library_error = new std::string(
        std::string(kSoundServerLibraryFile) + " has no " + missing);
    delete library;
    return;
  }
  g_sound_server_library = library;
}

}  // namespace

const SoundServerLibrary* SoundServerLibrary::Load(std::string* error) {
  static std::once_flag once;
  std::call_once(once, LoadSoundServerLibrary);
  // After call_once exactly one of table and error is set, so a null table means there is a text
  // to copy.
  if (g_sound_server_library == nullptr && error != nullptr)
    *error = *g_sound_server_library_error;
  return g_sound_server_library;
}

const SoundServerLibrary& Pulse() {
  const SoundServerLibrary* testing =
      g_sound_server_library_for_testing.load(std::memory_order_acquire);
  return testing ? *testing : *g_sound_server_library;
}

void SetSoundServerLibraryForTesting(const SoundServerLibrary* library) {
  // Pairs with the acquire in Pulse(): a thread that sees the pointer also sees the functions put
  // in the table before this call.
  g_sound_server_library_for_testing.store(library, std::memory_order_release);
}

}  // namespace platform
