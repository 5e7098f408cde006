/*
 * Routes module creation through two tables of function pointers, one for audio coding and one for
 * files. Callers fetch a table on each use, and the setters swap the pointer behind it.
 */
#include "morva/voice_engine/module_factories.h"

#include <atomic>

#include "morva/audio_coding/audio_coding_module.h"
#include "morva/media_file/fileplayer.h"
#include "morva/media_file/filerecorder.h"

namespace morva {
namespace voe {

namespace {

const AudioCodingFactory kModuleAudioCodingFactory = {
    &AudioCodingModule::Create, &AudioCodingModule::NumberOfCodecs, &AudioCodingModule::Codec,
    &AudioCodingModule::CodecByName};

const FileFactory kModuleFileFactory = {&FilePlayer::CreateFilePlayer,
                                        &FileRecorder::CreateFileRecorder};

// Only the pointer is stored, so a table set by a test must outlive its use. Both pointers start
// at the constant tables above, so a load never yields null.
std::atomic<const AudioCodingFactory*> g_audio_coding_factory{&kModuleAudioCodingFactory};
std::atomic<const FileFactory*> g_file_factory{&kModuleFileFactory};

}  // namespace

const AudioCodingFactory& AudioCodingFunctions() { return *g_audio_coding_factory.load(); }

const FileFactory& FileFunctions() { return *g_file_factory.load(); }

void SetAudioCodingFactoryForTesting(const AudioCodingFactory* factory) {
  g_audio_coding_factory.store(factory != nullptr ? factory : &kModuleAudioCodingFactory);
}

void SetFileFactoryForTesting(const FileFactory* factory) {
  g_file_factory.store(factory != nullptr ? factory : &kModuleFileFactory);
}

}  // namespace voe
}  // namespace morva
