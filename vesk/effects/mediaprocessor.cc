#include "vesk/effects/mediaprocessor.h"

#include "vesk/base/json.h"
#include "vesk/base/logging.h"

namespace vesk_effects {

MediaProcessor::MediaProcessor(
    EffectFactory* factory,
    phone::ChannelManager* channel_manager)
    : factory_(factory), channel_manager_(channel_manager) {}

MediaProcessor::~MediaProcessor() = default;

bool MediaProcessor::BatchCommands(const Json::Value& commands) {
  if (!commands.isObject() && !commands.isArray()) {
    LOG(LS_WARNING) << "BatchCommands expected a json object or array, instead "
                    << "received: " << vesk_base::JsonValueToString(commands);
    return false;
  }
  auto check = [](const Json::Value& command) {
    if (!command.isObject() || !command["action"].isString()) {
      LOG(LS_WARNING) << "SortCommand needs an action: "
                      << vesk_base::JsonValueToString(command);
    }
  };
  if (commands.isObject()) {
    check(commands);
  } else {
    for (const Json::Value& command : commands) check(command);
  }
  return true;
}

void MediaProcessor::SetCameraMuted(bool muted) {
  camera_muted_ = muted;
  LOG(LS_INFO) << "camera muted: " << (muted ? "true" : "false");
}

void MediaProcessor::SetMicMuted(bool muted) {
  mic_muted_ = muted;
  LOG(LS_INFO) << "mic muted: " << (muted ? "true" : "false");
}

}  // namespace vesk_effects
