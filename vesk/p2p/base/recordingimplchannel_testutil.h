// Test support: a transport channel implementation that records calls.

#ifndef VESK_P2P_BASE_RECORDINGIMPLCHANNEL_TESTUTIL_H_
#define VESK_P2P_BASE_RECORDINGIMPLCHANNEL_TESTUTIL_H_

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vesk/base/thread.h"
#include "vesk/p2p/base/transport.h"
#include "vesk/p2p/base/transportchannelimpl.h"

namespace p2p {

// A channel that records what reaches it, and on which threads, and lets a
// test drive its states and signals.
class RecordingImplChannel : public TransportChannelImpl {
 public:
  // The defaults let a test make a channel on its own; its transport pointer then stays null until
  // the test sets it.
  explicit RecordingImplChannel(int component = 1,
                                const std::string& content_name = "audio")
      : TransportChannelImpl(content_name, component) {}
  using TransportChannel::set_readable;
  using TransportChannel::set_writable;

  // Copies the bytes, so the caller's buffer may go away, and reports the full length as sent.
  // Entry i of sent and entry i of sent_flags belong to the same packet.
  int SendPacket(const char* data, size_t len, int flags) override {
    sent.emplace_back(data, len);
    sent_flags.push_back(flags);
    return static_cast<int>(len);
  }
  // The calling thread goes into option_thread and not into threads, so option calls can be
  // checked apart from the others.
  int SetOption(vesk_base::Socket::Option opt, int value) override {
    option_thread = vesk_base::Thread::Current();
    option_value = value;
    options.emplace_back(opt, value);
    return 0;
  }
  int GetError() override { return 0; }
  // Reports success without writing to the list.
  bool GetStats(ConnectionInfos*) override { return true; }
  bool IsDtlsActive() const override { return false; }
  bool SetSrtpCiphers(const std::vector<std::string>& c) override {
    srtp_ciphers = c;
    return true;
  }
  // Returns false and leaves the string alone, even after SetSrtpCiphers has recorded a list.
  bool GetSrtpCipher(std::string*) override { return false; }
  bool ExportKeyingMaterial(const std::string&, const uint8_t*, size_t, bool,
                            uint8_t*, size_t) override {
    return false;
  }
  Transport* GetTransport() override { return transport; }
  void SetRole(TransportRole r) override {
    Touch();
    role = r;
  }
  void SetTiebreaker(uint64_t t) override {
    Touch();
    tiebreaker = t;
  }
  // Does not call Touch, so the thread of this call is not recorded.
  void SetIceProtocolType(IceProtocolType t) override { protocol = t; }
  void SetIceUfrag(const std::string& u) override {
    Touch();
    ufrag = u;
  }
  void SetIcePwd(const std::string& p) override {
    Touch();
    pwd = p;
  }
  void Connect() override {
    Touch();
    ++connects;
  }
  // Besides counting, this drops both states, so a channel the test made writable is no longer so
  // afterwards.
  void Reset() override {
    Touch();
    ++resets;
    set_readable(false);
    set_writable(false);
  }
  void OnSignalingReady() override {
    Touch();
    ++signaling_ready;
  }
  // Only the number of candidates is kept, not their contents.
  void OnCandidate(const Candidate&) override {
    Touch();
    ++candidates;
  }
  bool SetLocalIdentity(vesk_base::SSLIdentity*) override { return false; }
  bool SetRemoteFingerprint(const std::string&, const uint8_t*,
                            size_t) override {
    return false;
  }

  Transport* transport = nullptr;
  // The threads the transport called this channel on.
  std::set<vesk_base::Thread*> threads;
  std::vector<std::string> sent;
  std::vector<int> sent_flags;
  // The thread of the last SetOption.
  vesk_base::Thread* option_thread = nullptr;
  // Holds the last value only; options keeps each pair in call order.
  int option_value = 0;
  std::vector<std::pair<vesk_base::Socket::Option, int>> options;
  std::vector<std::string> srtp_ciphers;
  TransportRole role = ROLE_UNKNOWN;
  uint64_t tiebreaker = 0;
  IceProtocolType protocol = ICEPROTO_LEGACY;
  std::string ufrag, pwd;
  int connects = 0, resets = 0, signaling_ready = 0, candidates = 0;

 private:
  // A set keeps one entry per thread: three recorded calls on the worker leave a size of 1, and a
  // further one from another thread makes it 2.
  void Touch() { threads.insert(vesk_base::Thread::Current()); }
};

// Channels are recording channels, made and deleted on the worker.
class RecordingTransport : public Transport {
 public:
  RecordingTransport(vesk_base::Thread* signaling, vesk_base::Thread* worker)
      : Transport(signaling, worker, "audio", "test", nullptr) {}
  // The channels must go while this class is still alive: in a base class destructor a virtual
  // call no longer reaches the DestroyTransportChannel below.
  ~RecordingTransport() override { DestroyAllChannelsNow(); }

  RecordingImplChannel* channel(int component) {
    // The unchecked cast holds because CreateTransportChannel makes no other kind of channel. A
    // null pointer stays null through it.
    return static_cast<RecordingImplChannel*>(GetChannel(component));
  }
  int created = 0;
  int deleted = 0;
  // Stays true after the first channel made or deleted off the worker, so one check at the end of
  // a test covers the whole run.
  bool off_worker = false;

 protected:
  TransportChannelImpl* CreateTransportChannel(int component) override {
    // The old value comes first in the test, so a later call on the right thread cannot clear an
    // earlier true.
    off_worker = off_worker || !worker_thread()->IsCurrent();
    ++created;
    auto* channel = new RecordingImplChannel(component);
    channel->transport = this;
    return channel;
  }
  void DestroyTransportChannel(TransportChannelImpl* channel) override {
    off_worker = off_worker || !worker_thread()->IsCurrent();
    ++deleted;
    delete channel;
  }
};

}  // namespace p2p

#endif  // VESK_P2P_BASE_RECORDINGIMPLCHANNEL_TESTUTIL_H_
