// A data call between two sessions of one process over loopback ICE: SDES
// crypto and RTCP mux offered and answered, data channels with the data
// codec on both sides, 100 messages each way, printed on the signalling
// thread with their SSRC, sequence number and time stamp. A voice channel
// on a recording media channel rides along on an audio content.
//
//   datacall [--suite 80|32] [--messages N] [--print-keys] [-q]
//
// --print-keys prints both sides' master keys ("inline:" form) so that a
// capture of the call can be checked from outside; never use it on a call
// that matters.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vesk/base/base64.h"
#include "vesk/base/logging.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/thread.h"
#include "vesk/p2p/base/loopbacksession_testutil.h"
#include "vesk/p2p/base/testportallocator_testutil.h"
#include "vesk/session/phone/datachannel.h"
#include "vesk/session/phone/fakevoicemediachannel_testutil.h"
#include "vesk/session/phone/mediacontentdescription.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/session/phone/voicechannel.h"

namespace {

// Builds both ends of a call in one process and drives them from the calling thread. The session
// descriptions are crossed between the ends, the sessions are stepped through the offer and answer
// states by hand, and text goes each way once both channels of both ends are writable. The
// channels are created and destroyed on a worker thread, whereas sending, counting and printing
// belong to the calling thread. The counters kept by each end, together with writability and send
// retries, decide the exit code.
constexpr int kCallTimeoutMs = 20000;
// Indexed by side, 0 for the initiator and 1 for the responder. RunCall sends with the same index
// that MakeDescription announced, so the two uses must stay in step.
constexpr uint32_t kDataSsrc[2] = {0x1111AAAA, 0x2222BBBB};
constexpr uint32_t kAudioSsrc[2] = {0x3333, 0x4444};
// Enough for the messages without tripping the send-rate limit.
constexpr int kDataBandwidthBps = 512000;

// Runs a function on the thread it is sent to.
class CallOnThread : public vesk_base::MessageHandler {
 public:
  // The handler lives on this stack frame and callers capture locals by reference, so this depends
  // on Send returning only after OnMessage has run. A posted message would outlive both.
  static void Run(vesk_base::Thread* thread, std::function<void()> f) {
    CallOnThread call(std::move(f));
    thread->Send(&call);
  }
  void OnMessage(vesk_base::Message*) override { f_(); }

 private:
  explicit CallOnThread(std::function<void()> f) : f_(std::move(f)) {}
  std::function<void()> f_;
};

// Takes two bytes from each random id, low byte first: 0x12345678 gives 0x78, then 0x56, and the
// upper half is dropped. The key length must be even, because each pass also writes key[i + 1].
std::string NewInlineKey() {
  uint8_t key[phone::kSrtpMasterKeyLen];
  for (size_t i = 0; i < sizeof(key); i += 2) {
    uint32_t r = vesk_base::CreateRandomId();
    key[i] = static_cast<uint8_t>(r);
    key[i + 1] = static_cast<uint8_t>(r >> 8);
  }
  std::string b64;
  vesk_base::Base64::EncodeFromArray(key, sizeof(key), &b64);
  return "inline:" + b64;
}

// The description side |n| (0 initiator, 1 responder) sends.
p2p::SessionDescription* MakeDescription(int n, const std::string& suite,
                                         const std::string& key) {
  // The caller gets a raw pointer and hands it on to a session. The content names "data" and
  // "audio" must match the names CallSide gives its channels.
  auto* desc = new p2p::SessionDescription();
  auto* data = new phone::DataContentDescription();
  data->AddCodec(phone::DataCodec(phone::kDataCodecId, phone::kDataCodecName, 0));
  data->AddLegacyStream(kDataSsrc[n]);
  // Both sides use tag 1, since in SDES the answer's crypto line carries the tag of the offered
  // line it accepts.
  data->AddCrypto(phone::CryptoParams(1, suite, key, ""));
  data->set_rtcp_mux(true);
  data->set_bandwidth(kDataBandwidthBps);
  data->set_crypto_required(true);
  desc->AddContent("data", phone::kNsJingleRtp, data);
  auto* audio = new phone::AudioContentDescription();
  audio->AddCodec(phone::AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
  audio->AddLegacyStream(kAudioSsrc[n]);
  // The audio key is made here and never handed back, so --print-keys shows the data content's
  // keys only.
  audio->AddCrypto(phone::CryptoParams(1, suite, NewInlineKey(), ""));
  audio->set_rtcp_mux(true);
  desc->AddContent("audio", phone::kNsJingleRtp, audio);
  // Side 0 passes 1 and side 1 passes 2, for both contents, so the two sides do not ask for the
  // same transport info.
  p2p::AddDemoTransportInfo(desc, "data", n + 1);
  p2p::AddDemoTransportInfo(desc, "audio", n + 1);
  return desc;
}

// One side of the call: its session and channels, and what it heard.
class CallSide : public sig::has_slots<> {
 public:
  CallSide(vesk_base::Thread* main, vesk_base::Thread* worker,
           p2p::PortAllocator* allocator, phone::RtpDataEngine* engine,
           const char* role, bool initiator, p2p::SessionDescription* local,
           p2p::SessionDescription* remote)
      : main_(main),
        worker_(worker),
        session_(main, worker, allocator, role, initiator, phone::kNsJingleRtp) {
    session_.set_verbose(false);
    // The transports take their ICE credentials from the local description.
    session_.set_local_description(local);
    session_.set_remote_description(remote);
    // Both descriptions are already set when the channels are built. Capturing by reference works
    // because the constructor waits here until the worker is done.
    CallOnThread::Run(worker_, [&] {
      data_ = std::make_unique<phone::DataChannel>(
          worker_, engine->CreateChannel(), &session_, "data", false);
      voice_ = std::make_unique<phone::VoiceChannel>(
          worker_, nullptr, new phone::FakeVoiceMediaChannel(), &session_,
          "audio", false);
      // Short-circuits: when the data channel fails, the voice channel's Init is not called. The
      // constructor cannot return the failure, so the caller has to ask init_ok().
      init_ok_ = data_->Init() && voice_->Init();
    });
    // Connected only after the worker has filled data_, and before Enable(), so no message is
    // missed.
    data_->SignalDataReceived.connect(this, &CallSide::OnData);
    data_->SignalMediaError.connect(this, &CallSide::OnDataError);
  }
  // The channels hold a pointer to session_, so they must go first, and on the worker where they
  // were made. The members are destroyed only after this call has returned.
  ~CallSide() override {
    CallOnThread::Run(worker_, [&] {
      data_.reset();
      voice_.reset();
    });
  }

  p2p::LoopbackSession* session() { return &session_; }
  phone::DataChannel* data() { return data_.get(); }
  bool init_ok() const { return init_ok_; }
  int received() const { return received_; }
  int off_thread() const { return off_thread_; }
  int errors() const { return errors_; }
  void Enable() {
    data_->Enable(true);
    voice_->Enable(true);
  }
  bool Writable() const { return data_->writable() && voice_->writable(); }

 private:
  void OnData(phone::DataChannel*, const phone::ReceiveDataParams& p,
              const std::string& text) {
    // Counts a delivery on the wrong thread instead of stopping; RunCall fails the call if the
    // count is not zero.
    if (!main_->IsCurrent()) ++off_thread_;
    ++received_;
    std::printf("%s received ssrc=%u seq=%u ts=%u: %s\n", session_.role(),
                p.ssrc, p.seq_num, p.timestamp, text.c_str());
  }
  void OnDataError(phone::DataChannel*, uint32_t ssrc,
                   phone::DataMediaChannel::Error error) {
    ++errors_;
    std::printf("%s data error %d for ssrc %u\n", session_.role(),
                static_cast<int>(error), ssrc);
  }

  vesk_base::Thread* main_;
  vesk_base::Thread* worker_;
  // Declared before the channels that point to it, so it is also destroyed after them.
  p2p::LoopbackSession session_;
  std::unique_ptr<phone::DataChannel> data_;
  std::unique_ptr<phone::VoiceChannel> voice_;
  bool init_ok_ = false;
  int received_ = 0;
  int off_thread_ = 0;
  int errors_ = 0;
};

// Returns 0 when the call passed and 1 otherwise. Once the worker runs, failures are gathered in
// ok instead of returning early, so that the teardown at the end is reached on every path.
int RunCall(const std::string& suite, int messages, bool print_keys) {
  vesk_base::Thread* main = vesk_base::Thread::Current();
  vesk_base::Thread worker;
  worker.SetName("worker");
  if (!worker.Start()) {
    std::fprintf(stderr, "cannot start the worker thread\n");
    return 1;
  }
  bool ok = true;
  {
    // The inner scope must close before worker.Stop(), because the CallSide destructors still send
    // work to the worker. The allocator and the engine come before the sides, so they outlive
    // them.
    p2p::LoopbackPortAllocator allocator(false);
    phone::RtpDataEngine engine;
    const std::string keys[2] = {NewInlineKey(), NewInlineKey()};
    if (print_keys) {
      std::printf("key initiator %s\nkey responder %s\n", keys[0].c_str(),
                  keys[1].c_str());
    }
    p2p::SessionDescription* offer = MakeDescription(0, suite, keys[0]);
    p2p::SessionDescription* answer = MakeDescription(1, suite, keys[1]);
    // Each session gets its own copy of the other side's description, so no object is handed to
    // both. The offer is copied below after the initiator has received it, so it must still be
    // alive then.
    CallSide initiator(main, &worker, &allocator, &engine, "initiator", true,
                       offer, answer->Copy());
    CallSide responder(main, &worker, &allocator, &engine, "responder", false,
                       answer, offer->Copy());
    initiator.session()->set_peer(responder.session());
    responder.session()->set_peer(initiator.session());
    // A failure here does not end the call: the state steps and waits still run, but the send loop
    // is skipped because it tests ok.
    if (!initiator.init_ok() || !responder.init_ok()) {
      std::printf("channels failed to initialise\n");
      ok = false;
    }


    for (CallSide* s : {&initiator, &responder}) {
      s->session()->ConnectAllChannelsEarly();
    }
    // The order mirrors real signalling: the offer is sent before it is received, and the accept
    // is sent before the initiator sees it. Both peers must be set by now.
    initiator.session()->SetState(p2p::BaseSession::STATE_SENTINITIATE);
    responder.session()->SetState(p2p::BaseSession::STATE_RECEIVEDINITIATE);
    responder.session()->SetState(p2p::BaseSession::STATE_SENTACCEPT);
    initiator.session()->SetState(p2p::BaseSession::STATE_RECEIVEDACCEPT);
    initiator.session()->CompleteAllNegotiations();
    responder.session()->CompleteAllNegotiations();
    initiator.Enable();
    responder.Enable();

    bool writable = p2p::WaitFor(
        main, [&] { return initiator.Writable() && responder.Writable(); },
        kCallTimeoutMs);
    std::printf("channels %s, SRTP %s\n", writable ? "writable" : "NOT writable",
                initiator.data()->srtp_filter()->IsActive() &&
                        responder.data()->srtp_filter()->IsActive()
                    ? "active"
                    : "NOT active");
    if (!writable) ok = false;

    int refused = 0;
    // Sends alternate between the sides. If one side gives up, the other still gets its turn for
    // this i, and then the loop ends.
    for (int i = 0; ok && i < messages; ++i) {
      for (int n = 0; n < 2; ++n) {
        CallSide& from = n == 0 ? initiator : responder;
        phone::SendDataParams params;
        params.ssrc = kDataSsrc[n];
        const std::string text = "message " + std::to_string(i) + " from " +
                                 from.session()->role();
        // A refusal (rate, size) is reported: try again a little later.
        int tries = 0;
        // tries counts refusals of this one message. Success after 49 refusals still passes; the
        // 50th ends the loop with tries at 50, after 49 waits of 20 ms, or about one second.
        while (!from.data()->SendData(params, text) && ++tries < 50) {
          ++refused;
          // The condition is never true, so this is a plain 20 ms wait.
          p2p::WaitFor(main, [] { return false; }, 20);
        }
        if (tries == 50) ok = false;
      }
      // Handles what is already queued without waiting, so received messages are printed between
      // sends and do not pile up until the end.
      main->ProcessMessages(0);
    }
    // Messages may still be under way after the last send, so both sides get up to five seconds to
    // reach the full count.
    bool all = p2p::WaitFor(
        main,
        [&] {
          return initiator.received() >= messages &&
                 responder.received() >= messages;
        },
        5000);
    std::printf("received %d and %d of %d, %d sends refused and retried\n",
                initiator.received(), responder.received(), messages, refused);
    if (!all || initiator.off_thread() || responder.off_thread() ||
        initiator.errors() || responder.errors()) {
      ok = false;
    }
  }
  worker.Stop();
  std::printf(ok ? "data call passed\n" : "data call FAILED\n");
  return ok ? 0 : 1;
}

constexpr char kUsage[] =
    "usage: datacall [--suite 80|32] [--messages N] [--print-keys] [-q]   a data call over SRTP on"
    " loopback\n"
    "  --suite 80|32   the SRTP crypto suite's authentication tag in bits (default 80)\n"
    "  --messages N    messages each way, 1..10000 (default 100)\n"
    "  --print-keys    prints both sides' master keys (\"inline:\" form) to check a capture\n"
    "  -q              leaves out the info log lines\n";

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the sole argument; combined with others it ends in the usage text
  // on stderr and exit code 2.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string suite = phone::kCsAesCm128HmacSha1_80;
  int messages = 100;
  bool print_keys = false;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    // An option without its value fails the i + 1 test and falls through to the usage error, so
    // argv is not read past its end.
    if (std::strcmp(argv[i], "--suite") == 0 && i + 1 < argc) {
      const char* s = argv[++i];
      if (std::strcmp(s, "32") == 0) {
        suite = phone::kCsAesCm128HmacSha1_32;
      } else if (std::strcmp(s, "80") != 0) {
        std::fprintf(stderr, "--suite takes 80 or 32\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that does not start with a number, and the range check then refuses
      // it.
      messages = std::atoi(argv[++i]);
      if (messages < 1 || messages > 10000) {
        std::fprintf(stderr, "--messages takes 1..10000\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--print-keys") == 0) {
      print_keys = true;
    } else if (std::strcmp(argv[i], "-q") == 0) {
      quiet = true;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Line buffering keeps lines coming out as they are printed, even when stdout is a pipe or a
  // file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  vesk_base::LogMessage::LogToDebug(quiet ? vesk_base::LS_WARNING
                                          : vesk_base::LS_INFO);
  return RunCall(suite, messages, print_keys);
}
