// The recognition relators of facemodel:
//
//   facemodel build relators OUTDIR  in text form: relator.txt (the cue
//                                    library's relator: each cue's own
//                                    similarity, packed cues by the packed
//                                    similarity), sdk.txt (a forwarding
//                                    relator over it with the sow-grow
//                                    clusterer and the standard cluster
//                                    relator), group.txt (the group relator,
//                                    average of its members), fused.txt (two
//                                    members of equal weight), scalarmap.txt
//                                    (the similarity halved)
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_RELATORS_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_RELATORS_H_

// Writes the files into |outDirA|; library errors are thrown.
void facemodelBuildRelators(const char* outDirA);

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_RELATORS_H_
