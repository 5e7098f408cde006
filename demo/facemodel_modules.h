// The face-finder and landmarker module files of the face-analysis demos,
// built over models that the other facemodel commands wrote into one folder:
//
//   facemodel build finders MODELDIR
//       reads channeldet.txt (train channeldet), bitcascade.txt (build
//       bitcascade), cascade.txt (build erf) and pyramid.txt (build|train
//       pyramid) and writes vdefacefinder.txt, vbffacefinder.txt,
//       facefinder.txt and multipose.txt beside them;
//   facemodel build landmarkers MODELDIR
//       reads localdet.txt (train localdet), bitlocal.txt (build bitlocal)
//       and pose13.txt (the pose module of the processing test data) and
//       writes vdelandmarker.txt and vbflandmarker.txt.
#ifndef DEMO_FACEMODEL_MODULES_H_
#define DEMO_FACEMODEL_MODULES_H_

bool facemodelIsModuleKind(const char* kindA);
void facemodelBuildModules(const char* kindA, const char* dirA);

#endif  // DEMO_FACEMODEL_MODULES_H_
