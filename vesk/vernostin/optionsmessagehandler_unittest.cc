/*
 * Runs the handler against a channel manager built on a null media engine, with a device list and
 * a settings table that the tests can edit. Requests go in as JSON text through a fake page's
 * Deliver, and replies are read back from that page's sent list, so parsing, binding by method
 * name and reply format are covered together. The tests compare three things: the reported state,
 * the stored settings and the log. Most call Register first, since a page's messages reach the
 * handler only through those bindings.
 */
#include "vesk/vernostin/optionsmessagehandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vesk/base/thread.h"
#include "vesk/session/phone/nullmediaengine_testutil.h"
#include "vesk/session/phone/devicemanager.h"
#include "vesk/session/phone/rtpdataengine.h"
#include "vesk/vernostin/browserlistener_testutil.h"
#include "vesk/vernostin/jsontext_testutil.h"
#include "vesk/vernostin/ostinchannelmanager.h"
#include "vesk/vernostin/tablesettings_testutil.h"

namespace ostin {
namespace {

using testing_util::J;

// Devices the test names.
class ListedDevices : public phone::DeviceManager {
 public:
  // The lists are public so that a test can change them after construction; the next state request
  // then reports the new devices.
  std::vector<std::string> mics{"A", "B"};
  std::vector<std::string> speakers{"S"};
  std::vector<std::string> cameras{"Cam1", "Cam2"};

 protected:
  bool GetAudioDevices(bool input, std::vector<phone::Device>* out) override {
    return Fill(input ? mics : speakers, out);
  }
  bool GetVideoCaptureDevices(std::vector<phone::Device>* out) override {
    return Fill(cameras, out);
  }
  // The first camera serves as the default, and an empty list reports failure instead of reading
  // cameras[0].
  bool GetDefaultVideoCaptureDevice(phone::Device* out) override {
    if (cameras.empty()) return false;
    *out = phone::Device(cameras[0], cameras[0]);
    return true;
  }

 private:
  // Each name is passed for both arguments of a device, so a test can compare the names it listed
  // with what gets saved.
  static bool Fill(const std::vector<std::string>& names,
                   std::vector<phone::Device>* out) {
    out->clear();
    for (const std::string& n : names) out->emplace_back(n, n);
    return true;
  }
};

class OptionsMessageHandlerTest : public ::testing::Test {
 protected:
  // Needs the current thread to be wrapped as a Thread, because the channel manager is given it.
  // The page is authorized here, but the handler is left unregistered so that each test can first
  // prepare settings.
  OptionsMessageHandlerTest()
      : devices_(new ListedDevices),
        cm_(new phone::NullMediaEngine(), new phone::RtpDataEngine(),
            devices_, vesk_base::Thread::Current(), &settings_, nullptr),
        handler_(&cm_) {
    page_ = listener_.AddPage();
    page_->Authorize();
  }
  // Runs in the destructor body, so queued messages are handled while the members they may refer
  // to still exist.
  ~OptionsMessageHandlerTest() override { RunPendingMessages(); }

  // Old output is dropped first, so the single expected message is the reply to this request. The
  // reply must already be there when Deliver returns. A missing reply fails the expectation and
  // yields a null value instead of an access past the end.
  Json::Value State() {
    page_->sent.clear();
    page_->Deliver(R"(["getdevicestate"])");
    EXPECT_EQ(1u, page_->sent.size());
    return page_->sent.empty() ? Json::Value() : page_->SentJson()[0];
  }
  int Flags() {
    int flags = 0;
    cm_.GetAudioOptions(nullptr, nullptr, &flags);
    return flags;
  }

  // Declaration order matters: the channel manager is handed the settings and devices, so they
  // come first, and the handler comes last so that it is destroyed before the manager and listener
  // it points to.
  testing_util::TableSettings settings_;
  ListedDevices* devices_;
  OstinChannelManager cm_;
  FakeBrowserListener listener_;
  FakePageSocket* page_;
  OptionsMessageHandler handler_;
};

TEST_F(OptionsMessageHandlerTest, ReportsAndChangesTheDevices) {
  handler_.Register(&listener_);
  // The arguments are flags, microphone, speaker, camera, persist and mask. Microphone 2 is "B"
  // because "__default_device" takes position 0; the camera list has no such entry, so camera 1 is
  // "Cam2".
  page_->Deliver(R"(["setdevicestate", 15, 2, 1, 1, 1, 63])");
  EXPECT_EQ(J(R"(["getdevicestate", "15", "2", ["__default_device", "A", "B"],
                  "1", ["__default_device", "S"], "1", ["Cam1", "Cam2"]])"),
            State());
  EXPECT_EQ("B", settings_.strings["audio-input"]);  // persisted
  EXPECT_EQ("Cam2", settings_.strings["video-capture"]);

  // Index 0 is the default microphone; camera -1 leaves the camera alone;
  // a mask of 1 changes bit 0 only.
  page_->Deliver(R"(["setdevicestate", 0, 0, 0, -1, 0, 1])");
  Json::Value state = State();
  // With mask 1 only bit 0 is taken from the new flags: 15 with bit 0 cleared is 14.
  EXPECT_EQ("14", state[1].asString());
  EXPECT_EQ("0", state[2].asString());
  EXPECT_EQ("1", state[6].asString());

  // With no devices left the index becomes -1, and the microphone list is empty, without its
  // default entry.
  devices_->mics.clear();
  devices_->cameras.clear();
  state = State();
  EXPECT_EQ("-1", state[2].asString());
  EXPECT_EQ(J("[]"), state[3]);
  EXPECT_EQ("-1", state[6].asString());
  EXPECT_EQ(J("[]"), state[7]);
}

// The valid ranges follow from the lists: microphones 0 to 2, speakers 0 to 1, and cameras 0 to 1
// plus -1 for no change. The index cases step just outside these, and the first two cases fail
// earlier, on a missing and a non-numeric argument.
TEST_F(OptionsMessageHandlerTest, BadDeviceRequestsChangeNothing) {
  handler_.Register(&listener_);
  struct Case {
    const char* message;
    const char* error;
  } cases[] = {
      {R"(["setdevicestate", 1, 1, 1])",
       "couldn't get all four expected parameters audio flags, input device "
       "index, output device index, and video capture device index, from "
       "Json array ([\"setdevicestate\",1,1,1])"},
      {R"(["setdevicestate", "x", 1, 1, 1, 0])", "couldn't get all four"},
      {R"(["setdevicestate", 1, 3, 0, -1, 0])",
       "Failed to get input device index."},
      {R"(["setdevicestate", 1, -2, 0, -1, 0])",
       "Failed to get input device index."},
      {R"(["setdevicestate", 1, 0, 2, -1, 0])",
       "Failed to get output device index."},
      {R"(["setdevicestate", 1, 0, 0, 2, 0])",
       "Failed to get video capture device index."},
      {R"(["setdevicestate", 1, 0, 0, -5, 0])",
       "Failed to get video capture device index."},
  };
  const Json::Value before = State();
  for (const Case& c : cases) {
    // A fresh capture for each case keeps an earlier case's error from satisfying this one.
    LogCapture log(vesk_base::LS_ERROR);
    page_->Deliver(c.message);
    EXPECT_TRUE(log.Has(c.error)) << c.message << "\n" << log.text();
    EXPECT_EQ(before, State()) << c.message;
  }
  EXPECT_TRUE(settings_.strings.empty());

  // A missing persist is logged, and the choice is applied unsaved.
  LogCapture log(vesk_base::LS_ERROR);
  // Position 5 is absent, so microphone "A" (index 1) takes effect while the settings table stays
  // empty.
  page_->Deliver(R"(["setdevicestate", 15, 1, 0, -1])");
  EXPECT_TRUE(log.Has("couldn't get parameter 5: persist, from Json array"));
  EXPECT_EQ("1", State()[2].asString());
  EXPECT_TRUE(settings_.strings.empty());
}

TEST_F(OptionsMessageHandlerTest, OutputVolume) {
  handler_.Register(&listener_);
  page_->Deliver(R"(["setoutputvolume", 100, true])");
  EXPECT_EQ(100, settings_.ints["audio-output-volume"]);
  page_->Deliver(R"(["setoutputvolume", 90])");
  EXPECT_EQ(100, settings_.ints["audio-output-volume"]);  // not persisted
  LogCapture log(vesk_base::LS_ERROR);
  page_->Deliver(R"(["setoutputvolume"])");
  EXPECT_TRUE(log.Has("OptionsMessageHandler::SetOutputVolume couldn't get "
                      "the volume parameter."));
  // Persist is true here, so the unchanged 100 shows that a volume that could not be set is not
  // stored either.
  page_->Deliver(R"(["setoutputvolume", 300, true])");
  EXPECT_TRUE(log.Has("OptionsMessageHandler::SetOutputVolume failed to set "
                      "the output volume."));
  EXPECT_EQ(100, settings_.ints["audio-output-volume"]);
}

TEST_F(OptionsMessageHandlerTest, SavedStateAndDeviceChanges) {
  // Must be stored before Register, which is when the saved state is applied.
  settings_.strings["audio-input"] = "A";
  handler_.Register(&listener_);
  EXPECT_EQ("1", State()[2].asString());  // applied at registration

  // Persist is 0, so "B" is in use while "A" stays saved; that difference is what the revert below
  // undoes.
  page_->Deliver(R"(["setdevicestate", 15, 2, 0, -1, 0, 63])");
  EXPECT_EQ("2", State()[2].asString());
  page_->Deliver(R"(["revertdevicestate"])");
  EXPECT_EQ("1", State()[2].asString());

  FakePageSocket* other = listener_.AddPage();
  other->Authorize();
  page_->sent.clear();
  // Neither page asked for the state, so the one message each receives is the push.
  cm_.SignalDevicesChange();
  ASSERT_EQ(1u, page_->sent.size());
  ASSERT_EQ(1u, other->sent.size());
  EXPECT_EQ("getdevicestate", other->SentJson()[0][0].asString());

  // A saved camera that is not among the listed devices makes loading fail, which registration
  // reports as a warning.
  settings_.strings["video-capture"] = "Gone";
  LogCapture log(vesk_base::LS_WARNING);
  OptionsMessageHandler second(&cm_);
  second.Register(&listener_);
  EXPECT_TRUE(log.Has("Failed to load device options."));
}

TEST_F(OptionsMessageHandlerTest, NothingHappensBeforeRegistration) {
  LogCapture log(vesk_base::LS_ERROR);
  // The methods are called directly because without Register no page message is bound to them.
  // Each must log and return without a reply.
  handler_.GetDeviceState("x", J(R"(["getdevicestate"])"));
  handler_.SetDeviceState("x", J(R"(["setdevicestate", 1, 1, 1, 1, 1])"));
  handler_.RevertDeviceState("x", J(R"(["revertdevicestate"])"));
  cm_.SignalDevicesChange();
  handler_.Register(nullptr);
  for (const char* name : {"GetDeviceState", "SetDeviceState",
                           "RevertDeviceState"}) {
    EXPECT_TRUE(log.Has(std::string("OptionsMessageHandler::") + name +
                        " called when not properly set up."));
  }
  EXPECT_TRUE(page_->sent.empty());
  EXPECT_TRUE(settings_.strings.empty());
}

}  // namespace
}  // namespace ostin
