// The face detectors of facemodel, hand-set on the synthetic face's layout
// (24 × 24 box, eyes at (7.5, 9.5) and (16.5, 9.5), the reference nodes 0
// and 1 of the toolkit's 13-node graph, facemodel_template.h, which they
// place on every detection):
//
//   facemodel build channeldet|advdet|erfscan OUT
//     channeldet: a vlf_ChannelDetector whose feature "face" pairs a
//     one-stage eye-band prescan with a two-member vlf_Sequence (the eye
//     band, then the quad cascade), in an upright and a 90° channel;
//     advdet: a vlf_AdvancedDetector with the same features as its pre and
//     main vlf_ChannelArr; erfscan: an erf_CascadeFeature of box
//     comparisons (eyes darker than cheeks and bridge, then the mouth darker
//     than the skin around it) with the scan settings of eye distances 30
//     to 100 pixels.
//
//   facemodel train channeldet|advdet SYNTHDIR OUT
//     the same detectors with a boosted main cascade in place of the
//     hand-set one (facemodelTrainSequence on the crops and scenes of
//     SYNTHDIR); the prescan is its rectangle cascade's first stage.
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_CHANNEL_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_CHANNEL_H_

// Writes the model of |kindA| to |outA| (text form); false for another kind.
bool facemodelBuildChannelKind(const char* kindA, const char* outA);

// Trains and writes the detector of |kindA| (channeldet or advdet) to
// |outA|; false for another kind.
bool facemodelTrainChannelKind(const char* kindA, const char* synthDirA, const char* outA);

class ebs_StringListObj;
class vlf_ChannelDetector;
class vlf_CompactRectFeature;
class vlf_Sequence;
// The scan settings of facemodel's channel detectors: 24 × 24 patches,
// scale step 1.1, overlap 0.3, outlier deviations (roll 20°, log scale and
// centre 0.3), no roll refinement, the toolkit's 13-node face graph with
// the eyes (0 and 1) as reference nodes.
void facemodelChannelLayout(vlf_ChannelDetector& detA);
// A channel of a channel detector: the feature named |featureA| under the
// instructions |commandA|.
ebs_StringListObj facemodelChannelInstructions(const char* featureA, const char* commandA);
// The prescan of a main cascade whose first member is a rectangle cascade:
// that member's first stage.
vlf_CompactRectFeature facemodelChannelPrescan(const vlf_Sequence& mainA);

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_CHANNEL_H_
