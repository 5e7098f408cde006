// The face-finder and landmarker module files of the face-analysis demos,
// built over models that the other facemodel commands wrote into one folder:
//
//   facemodel build finders MODELDIR
//       reads channeldet.txt (train channeldet), satdetector_trained.txt
//       (train rectcascade), bitcascade.txt (build bitcascade), cascade.txt
//       (build erf) and pyramid.txt (build|train pyramid) and writes
//       vdefacefinder.txt (over the channel detector),
//       vdefacefinder_slant.txt (over the scan detector, which leaves the
//       roll to the module), vbffacefinder.txt, facefinder.txt and
//       multipose.txt beside them;
//   facemodel build landmarkers MODELDIR
//       reads localdet.txt (train localdet), bitlocal.txt (build bitlocal)
//       and pose13.txt (the pose module of the processing test data) and
//       writes vdelandmarker.txt and vbflandmarker.txt;
//   facemodel build tracker MODELDIR
//       reads channeldet.txt and advdet.txt (train channeldet|advdet) and
//       writes the tracker modules track_std.txt (the standard tracker:
//       Gabor-jet flow, scan revisor, rigid planar filter with Kalman
//       filters, over the channel detector), track_multi.txt (the
//       multi-face tracker over the advanced detector, blind regions on the
//       faces it follows) and track_motion.txt (motion correction around
//       the standard tracker module).
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_MODULES_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_MODULES_H_

bool facemodelIsModuleKind(const char* kindA);
void facemodelBuildModules(const char* kindA, const char* dirA);

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_MODULES_H_
