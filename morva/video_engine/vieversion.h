// The build's date and time (UTC), fixed when the build is configured.
#ifndef MORVA_VIDEO_ENGINE_VIEVERSION_H_
#define MORVA_VIDEO_ENGINE_VIEVERSION_H_

namespace morva {

const char* ViEBuildDateTime();

}  // namespace morva

#endif  // MORVA_VIDEO_ENGINE_VIEVERSION_H_
