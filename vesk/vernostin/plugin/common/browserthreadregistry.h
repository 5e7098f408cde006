// Which browser threads the plugin's channels use, and the socket server each
// of them was given.
//
// A channel runs on the browser thread that started it. That thread belongs
// to the browser: the first channel on it wraps it in a Thread when it has
// none and gives it a message-window socket server; the last channel to go
// takes both away again, so that nothing of the plugin stays behind on a
// thread the plugin does not own.

#ifndef VESK_VERNOSTIN_PLUGIN_COMMON_BROWSERTHREADREGISTRY_H_
#define VESK_VERNOSTIN_PLUGIN_COMMON_BROWSERTHREADREGISTRY_H_

namespace vesk_base {
class Thread;
}

namespace ostin {

class BrowserThreadRegistry {
 public:
  BrowserThreadRegistry() = delete;

  // The calling thread's Thread (wrapped when it had none), with one more
  // channel counted on it.
  static vesk_base::Thread* AcquireBrowserThread();
  // One channel less on |*thread|; the last one removes the socket server
  // and, on the calling thread, a Thread that was wrapped for the plugin.
  // |*thread| is cleared. Null or unknown threads are ignored.
  static void ReleaseBrowserThread(vesk_base::Thread** thread);

  // Channels counted on |thread| (0 when unknown).
  static int ChannelCount(vesk_base::Thread* thread);
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_PLUGIN_COMMON_BROWSERTHREADREGISTRY_H_
