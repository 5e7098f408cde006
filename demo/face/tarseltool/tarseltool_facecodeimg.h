// The bit-image and twin face-code commands of tarseltool, for the python3
// check (tarseltool_facecodeimg.py):
//
//   tarseltool facecode binarize IMAGE RADIUS OUT [GRAPH]
//                                   the bit-image cue of a grey image with
//                                   the box radius (and GRAPH as its
//                                   landmark graph), written in text form
//   tarseltool facecode relate RELATOR CUE1 CUE2
//                                   "score = <s>" of two stored cues (id
//                                   cues are unwrapped); for the bit-image
//                                   relators also the grid ("grid <rows> x
//                                   <cols>") and per point its place and
//                                   displacement ("point <i> at <x> <y>
//                                   moves <dx> <dy>"; for the block relator
//                                   the place is the word column and block
//                                   row of the block, in the direction
//                                   CUE1 to CUE2)
//   tarseltool facecode gallery ARRRELATOR PROBE GALLERYDIR
//                                   "<file> <score>" of a gallery relator
//                                   for every stored cue of the folder, in
//                                   the order of their names
//   tarseltool facecode map MAP X1,X2,...
//                                   "score = <s>" of a stored scalar map
//                                   (also the classifier cascade)
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_FACECODEIMG_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_FACECODEIMG_H_

inline constexpr const char* tarselFaceCodeImgUsage =
    "       tarseltool facecode binarize IMAGE RADIUS OUT [GRAPH]\n"
    "       tarseltool facecode relate RELATOR CUE1 CUE2\n"
    "       tarseltool facecode gallery ARRRELATOR PROBE GALLERYDIR\n"
    "       tarseltool facecode map MAP X1,X2,...\n";

// Runs "facecode ..." (argv[1] is "facecode") for the forms above; -1 for a
// form it does not know. Library and file errors are thrown.
int tarselFaceCodeImgCommand(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_FACECODEIMG_H_
