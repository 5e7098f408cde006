// The components of the camera layer and their registration in the
// process: the system device enumerator (the virtual cameras of
// $VESK_CAMERA_FIXTURE, platform/dez/dez.h), the filter graph and the DV
// decoder. Each virtual camera is a capture filter with one output pin of
// the capture category, its stream configuration, a frame-rate list and a
// source thread that paces samples on the real clock while the filter runs.
#ifndef PLATFORM_CAMERA_CAMERACLASSES_H_
#define PLATFORM_CAMERA_CAMERACLASSES_H_

#include "platform/camera/dshow.h"
#include "platform/camera/mediatype.h"
#include "platform/dez/dez.h"

namespace platform {

// Registers the three class objects once per process.
void RegisterCameraClasses();

// The media type of a virtual camera's format.
void CameraFormatMediaType(const DezCameraFormat& format, CMediaType* type);

// Tests pace the cameras by hand: while set, running cameras start no
// source thread and StepVirtualCameras delivers one sample from each, on
// a thread of its own that it waits for; the number delivered.
void SetVirtualCameraManualPacing(bool manual);
int StepVirtualCameras();
// DV decoders made in this process.
int DvDecodersMadeForTesting();

// Makers of the components (one reference each).
IBaseFilter* NewVirtualCameraFilter(const DezVirtualCamera& camera);
IUnknown* NewCameraDeviceEnumerator();
IUnknown* NewCameraFilterGraph();
IUnknown* NewDvDecoderFilter();

}  // namespace platform

#endif  // PLATFORM_CAMERA_CAMERACLASSES_H_
