// The local-feature kinds of facemodel: compact rectangle, quad and wave
// cascades, a decision tree and a sequence, set by hand on the synthetic
// face's layout or boosted on synthetic crops; each model is written in
// text form with a JSON twin (same name, extension .json) that lists its
// numbers for the python checks.
//
//   facemodel build rect3|quad3|wave3|shapes|tree|sequence OUT
//   facemodel train rect|quad|wave SYNTHDIR OUT
//       SYNTHDIR as synthfaces.py writes it: crops (crops.txt, face_NNN.pgm,
//       back_NNN.pgm) and optionally scenes (scenes.txt, scene_NNN.pgm),
//       whose windows away from their faces are background samples
#ifndef DEMO_FACEMODEL_LOCAL_H_
#define DEMO_FACEMODEL_LOCAL_H_

// Whether |kindA| is one of the build kinds above.
bool facemodelIsLocalKind(const char* kindA);
void facemodelBuildLocal(const char* kindA, const char* outA);
// Whether |kindA| is one of the train kinds above.
bool facemodelIsTrainKind(const char* kindA);
void facemodelTrainLocal(const char* kindA, const char* synthDirA, const char* outA);

class vlf_CompactRectFeature;
class vlf_CompactQuadFeature;
class vlf_CompactWaveFeature;
// A rectangle cascade of |sizeA| × |sizeA| boosted on the windows centred
// on landmark |targetA| (0 ... 4, or 5 for the middle of the mouth) of the
// scenes of |synthDirA| (scene_NNN.pgm with landmarks.txt as synthfaces.py
// writes them) against the windows moved off it and the scenes' background.
vlf_CompactRectFeature facemodelTrainLandmark(const char* synthDirA, int targetA, int sizeA);
// The hand-set rect3, quad3 and wave3 features (other models build on
// their atoms).
vlf_CompactRectFeature facemodelRect3();
vlf_CompactQuadFeature facemodelQuad3();
vlf_CompactWaveFeature facemodelWave3();

#endif  // DEMO_FACEMODEL_LOCAL_H_
