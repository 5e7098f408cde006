"""The rooms of the tree and the rooms each stands on: the walls that
scripts/includecheck.py (the CTest test `includes_allowed`) holds the code to.

A room is a folder with everything below it that no longer path of the table
claims. Each room names under "uses" the rooms its code stands on; it may
include those and whatever they stand on in turn, never a room above it or
beside it. "tests" names further rooms that its unit tests and their helpers
may include (a test of a layer sometimes drives the layer above it, or a
fixture of a lower one's neighbour). Every test may use `platform/testing`.
The rooms come here from the ground up: a room names only rooms listed
before it.

A new folder of code joins the room of the folder above it; a new room is a
new entry. Widen a room only where the layer above truly calls down to it:
an include that points up or sideways means a file is in the wrong room.
"""

# The folder of the helpers every test may use.
TEST_SUPPORT = "platform/testing"

# In "uses": every room of the table but those that use it themselves (the
# tools at the top).
EVERY_ROOM_BELOW = "*"

ROOMS = {
    # The ground: libraries that include nothing else of the tree.
    "pixan": {"uses": [], "says": "colour conversions, scaling, rotation"},
    "pbwire": {"uses": [], "says": "the serialisation runtime of the audio debug dump"},

    # The platform layer: the only code that knows it runs on Linux. Its core
    # stands on nothing; each facility stands on the core and on the
    # facilities it names.
    "platform": {"uses": [], "says": "clock, threads, sockets, files, processes: the core"},
    "platform/testing": {"uses": ["platform"], "says": "helpers of every test"},
    "platform/com": {"uses": ["platform"]},
    "platform/desktop": {"uses": ["platform"]},
    "platform/pipewire": {"uses": ["platform"]},
    "platform/audio": {"uses": ["platform/com"]},
    "platform/dez": {"uses": ["platform/audio", "platform/desktop", "platform/pipewire"]},
    "platform/camera": {"uses": ["platform/dez", "pixan"]},
    # The whole layer as one library, static (vesk_platform) or shared
    # (vesk_platform_os): for the programs that take all of it.
    "platform/os": {"uses": ["platform/dez"], "says": "the whole layer as one library"},

    # The codecs of pictures, and the kit's media session.
    # The VP8 codec by role: the core, the kernels over it, the decoder and
    # the encoder side by side, the public face over both. Its tests use
    # the codec's test helpers, which stand on the whole codec.
    "vpk/core": {"uses": ["platform"], "tests": ["vpk/dsp", "vpk/testing"],
                 "says": "tables, bool coders, the common state, the dispatch table"},
    "vpk/dsp": {"uses": ["vpk/core"], "tests": ["vpk/testing"],
                "says": "kernels, their SIMD forms and the filling of the dispatch table"},
    "vpk/decoder": {"uses": ["vpk/dsp"], "tests": ["vpk/testing"]},
    "vpk/encoder": {"uses": ["vpk/dsp"], "tests": ["vpk/decoder", "vpk/testing"]},
    "vpk": {"uses": ["vpk/decoder", "vpk/encoder"], "tests": ["vpk/testing"],
            "says": "the codec's public face"},
    "vpk/testing": {"uses": ["vpk"], "says": "stream builders and test encoders"},
    "webpdec": {"uses": ["vpk/core"], "tests": ["vpk/decoder", "vpk/testing"],
                "says": "the WebP decoder, on the VP8 tables and bool coder"},
    "dez/session": {"uses": ["platform/dez"]},
    "dez/svc": {"uses": ["dez/session", "pixan"]},

    # The face-analysis library (its folders keep their own order, each
    # library's CMake dependencies) and its front door, which the effects use.
    "tarsel_legacy": {"uses": ["platform"], "tests": ["tarsel_legacy/modules/toolkit"]},
    "tarsel_legacy/modules/toolkit": {"uses": ["tarsel_legacy"]},

    # The media engines, from the ground up.
    "morva/system": {"uses": ["platform"]},
    "morva/rtp_rtcp": {"uses": ["morva/system"]},
    "morva/udp_transport": {"uses": ["morva/rtp_rtcp"]},
    "morva/audio_processing/spl": {"uses": []},
    "morva/audio_processing/utility": {"uses": ["platform"]},
    "morva/audio_processing/aec": {"uses": ["morva/audio_processing/spl",
                                            "morva/audio_processing/utility"]},
    "morva/audio_processing/aecm": {"uses": ["morva/audio_processing/spl",
                                             "morva/audio_processing/utility"]},
    "morva/audio_processing/agc": {"uses": ["morva/audio_processing/spl"]},
    "morva/audio_processing/ns": {"uses": []},
    "morva/audio_processing/vad": {"uses": ["morva/audio_processing/spl"]},
    "morva/audio_processing": {"uses": ["morva/audio_processing/aec", "morva/audio_processing/aecm",
                                        "morva/audio_processing/agc", "morva/audio_processing/ns",
                                        "morva/audio_processing/vad", "morva/system", "pbwire"]},
    "morva/audio_codecs/common": {"uses": []},
    "morva/audio_codecs/celt": {"uses": []},
    "morva/audio_codecs/speex": {"uses": []},
    "morva/audio_codecs/g711": {"uses": ["morva/audio_processing/spl"]},
    "morva/audio_codecs/g722": {"uses": ["morva/audio_codecs/common"]},
    "morva/audio_codecs/cng": {"uses": ["morva/audio_codecs/common", "morva/audio_processing/spl"]},
    "morva/audio_codecs/ilbc": {"uses": ["morva/audio_codecs/common", "morva/audio_processing/spl"]},
    "morva/audio_codecs/isac": {"uses": ["morva/audio_codecs/common", "morva/audio_processing/spl"]},
    "morva/audio_coding/jitbuf": {"uses": ["morva/audio_codecs/cng", "morva/audio_codecs/g711"]},
    "morva/audio_coding": {"uses": ["morva/audio_coding/jitbuf", "morva/audio_codecs/celt",
                                    "morva/audio_codecs/g722", "morva/audio_codecs/ilbc",
                                    "morva/audio_codecs/isac", "morva/audio_codecs/speex",
                                    "morva/audio_processing", "morva/rtp_rtcp"]},
    "morva/audio_device": {"uses": ["morva/system", "platform/audio"]},
    "morva/video_modules/common_video": {"uses": ["pixan"]},
    "morva/video_modules/video_coding": {"uses": ["morva/video_modules/common_video",
                                                  "morva/rtp_rtcp", "vpk"],
                                         "tests": ["vpk/testing"]},
    "morva/video_modules/video_processing": {"uses": ["morva/video_modules/video_coding",
                                                      "morva/audio_processing/spl"]},
    "morva/video_modules/video_render": {"uses": ["morva/video_modules/video_coding"]},
    "morva/video_modules/video_capture": {"uses": ["morva/video_modules/video_coding",
                                                   "platform/camera"],
                                          "tests": ["morva/video_modules/video_render"]},
    "morva/media_file": {"uses": ["morva/audio_coding", "morva/video_modules/video_coding"]},
    "morva/voice_engine/utility": {"uses": ["morva/audio_processing"]},
    "morva/voice_engine": {"uses": ["morva/audio_coding", "morva/audio_device", "morva/media_file",
                                    "morva/udp_transport", "morva/voice_engine/utility"]},
    "morva/video_engine": {"uses": ["morva/voice_engine", "morva/video_modules/video_capture",
                                    "morva/video_modules/video_processing",
                                    "morva/video_modules/video_render"]},

    # The helper's own layers.
    "vesk/base": {"uses": ["platform/com", "platform/desktop"]},
    "vesk/p2p/base": {"uses": ["vesk/base"]},
    "vesk/p2p/client": {"uses": ["vesk/p2p/base"]},
    "vesk/session/phone": {"uses": ["vesk/p2p/base", "morva/video_engine", "dez/svc"]},
    "vesk/effects": {"uses": ["vesk/session/phone", "tarsel_legacy/modules/toolkit", "webpdec"],
                     "tests": ["vpk/testing"]},
    "vesk/vernostin/win32": {"uses": ["vesk/session/phone"]},
    "vesk/vernostin": {"uses": ["vesk/effects", "vesk/p2p/client", "vesk/vernostin/win32"]},
    "vesk/vernostin/launcher": {"uses": ["vesk/vernostin"]},
    "vesk/vernostin/plugin": {"uses": ["vesk/vernostin", "platform/os"]},
    "vesk/vernostin/crashtest": {"uses": ["vesk/vernostin"]},

    # The test browser hosts load the plugins as a browser would; the
    # plugins' tests run inside them.
    "hosts": {"uses": ["vesk/base", "platform/os"], "tests": ["vesk/vernostin/plugin"]},

    # Tools: programs of one part each, benchmarks and fuzz targets, above
    # everything they run.
    "demo": {"uses": [EVERY_ROOM_BELOW]},
    "bench": {"uses": [EVERY_ROOM_BELOW]},
    "fuzz": {"uses": [EVERY_ROOM_BELOW]},
    "cmake": {"uses": [], "says": "the build's helpers"},
}

# Rooms whose every file is test-side: checks, tools, benchmarks, fuzz
# targets and the programs the tests start.
TOOL_ROOMS = ["demo", "bench", "fuzz", "cmake", "vesk/vernostin/crashtest", "platform/testing",
              "vpk/testing"]

# KNOWN EXCEPTIONS: includes that broke the walls above while a planned
# move was still to come, each as (files, include, the move); files is a
# pattern of paths (* spans folders). The moves have landed and the list is
# empty; it only ever shrinks, and nothing new is added here: an include that
# points up or sideways means a file is in the wrong room.
KNOWN_EXCEPTIONS = []
