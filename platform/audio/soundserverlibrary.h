// The sound server's client library (libpulse), loaded when a sound server
// is first asked for rather than linked: a machine without it runs on the
// virtual devices, and a process that never asks for one does not load it
// (nor the libraries it stands on).
//
// SoundServerLibrary::Load() loads it once for the process (it is never
// unloaded); after a successful Load, Pulse() holds its functions under their
// own names: Pulse().pa_stream_write(...).
#ifndef PLATFORM_AUDIO_SOUNDSERVERLIBRARY_H_
#define PLATFORM_AUDIO_SOUNDSERVERLIBRARY_H_

#include <pulse/pulseaudio.h>

#include <string>

namespace platform {

#define VESK_SOUND_SERVER_FUNCTIONS(X) \
  X(pa_channel_map_init_extend) \
  X(pa_context_connect) \
  X(pa_context_disconnect) \
  X(pa_context_errno) \
  X(pa_context_get_server) \
  X(pa_context_get_server_info) \
  X(pa_context_get_sink_info_list) \
  X(pa_context_get_source_info_list) \
  X(pa_context_get_state) \
  X(pa_context_new_with_proplist) \
  X(pa_context_ref) \
  X(pa_context_rttime_new) \
  X(pa_context_rttime_restart) \
  X(pa_context_set_sink_mute_by_name) \
  X(pa_context_set_sink_volume_by_name) \
  X(pa_context_set_source_mute_by_name) \
  X(pa_context_set_source_volume_by_name) \
  X(pa_context_set_state_callback) \
  X(pa_context_set_subscribe_callback) \
  X(pa_context_subscribe) \
  X(pa_context_unref) \
  X(pa_cvolume_init) \
  X(pa_cvolume_max) \
  X(pa_cvolume_scale) \
  X(pa_cvolume_set) \
  X(pa_gettimeofday) \
  X(pa_operation_cancel) \
  X(pa_operation_unref) \
  X(pa_proplist_free) \
  X(pa_proplist_new) \
  X(pa_proplist_sets) \
  X(pa_rtclock_now) \
  X(pa_stream_connect_playback) \
  X(pa_stream_connect_record) \
  X(pa_stream_cork) \
  X(pa_stream_disconnect) \
  X(pa_stream_drop) \
  X(pa_stream_get_buffer_attr) \
  X(pa_stream_get_context) \
  X(pa_stream_get_latency) \
  X(pa_stream_get_state) \
  X(pa_stream_get_time) \
  X(pa_stream_get_timing_info) \
  X(pa_stream_new_with_proplist) \
  X(pa_stream_peek) \
  X(pa_stream_set_buffer_attr) \
  X(pa_stream_set_buffer_attr_callback) \
  X(pa_stream_set_latency_update_callback) \
  X(pa_stream_set_overflow_callback) \
  X(pa_stream_set_read_callback) \
  X(pa_stream_set_started_callback) \
  X(pa_stream_set_state_callback) \
  X(pa_stream_set_underflow_callback) \
  X(pa_stream_set_write_callback) \
  X(pa_stream_unref) \
  X(pa_stream_update_timing_info) \
  X(pa_stream_writable_size) \
  X(pa_stream_write) \
  X(pa_strerror) \
  X(pa_sw_volume_divide) \
  X(pa_sw_volume_from_dB) \
  X(pa_sw_volume_multiply) \
  X(pa_threaded_mainloop_free) \
  X(pa_threaded_mainloop_get_api) \
  X(pa_threaded_mainloop_in_thread) \
  X(pa_threaded_mainloop_lock) \
  X(pa_threaded_mainloop_new) \
  X(pa_threaded_mainloop_set_name) \
  X(pa_threaded_mainloop_signal) \
  X(pa_threaded_mainloop_start) \
  X(pa_threaded_mainloop_stop) \
  X(pa_threaded_mainloop_unlock) \
  X(pa_threaded_mainloop_wait) \
  X(pa_timeval_add) \

class SoundServerLibrary {
 public:
  // The library, or null with |*error| (the same answer every time).
  static const SoundServerLibrary* Load(std::string* error);

#define VESK_SOUND_SERVER_FUNCTION(name) decltype(&::name) name = nullptr;
  VESK_SOUND_SERVER_FUNCTIONS(VESK_SOUND_SERVER_FUNCTION)
#undef VESK_SOUND_SERVER_FUNCTION
};

// The loaded library: only after SoundServerLibrary::Load succeeded.
const SoundServerLibrary& Pulse();

// For tests only: |library| answers every call in place of the loaded one
// from now on (null: the loaded one again). A test copies the loaded table
// and puts functions of its own in it, for what a server of its own cannot
// be made to do; the table must outlive the calls.
void SetSoundServerLibraryForTesting(const SoundServerLibrary* library);

}  // namespace platform

#endif  // PLATFORM_AUDIO_SOUNDSERVERLIBRARY_H_
