// The clip mode of demo/face/facetoolkit: the frames of a Y4M clip through the
// modules one after the other, as a tracking application drives them.
//
// The frames from --from FIRST (0) on, --frames COUNT of them (all), every
// --every N-th. Every frame (its luminance plane, grey) goes into a fresh carrier with
// its acquisition time (frame number over the clip's frame rate) as the
// acquisition time item and in the image information, and with the main
// graph of the frame before (an empty graph before the first frame, or the
// graph of --graph-in), so that a motion-correction module finds the graph
// it moves. The modules run in turn (in, then the carrier takes the out);
// further outs of the last module give the next faces, until one comes back
// with confidence 0 and no approval or --faces faces are printed. Per frame:
//
//   frame K t T
//   show NAME eyes LX LY RX RY       (--show NAME: nodes 0 and 1 of the
//                                      graph under that id after the run)
//   face I id ID conf C approved 0|1 box X0 Y0 X1 Y1 eyes LX LY RX RY
//   scans full F box B best A|none   (--count-scans: the tracker's detector
//                                      calls this frame over the tracker's
//                                      region and over other rectangles,
//                                      and the best activity of the latter)
//
// (eyes and show print "none" for a graph without nodes 0 and 1, id is -2
// without a track id.) --state-in loads an epi_MotionCorState into the
// motion-correction module (the last module) before the first frame,
// --state-out saves its state after the last; --graph-out writes the last
// frame's main graph.
#ifndef DEMO_FACE_FACETOOLKIT_FACETOOLKIT_CLIP_H_
#define DEMO_FACE_FACETOOLKIT_FACETOOLKIT_CLIP_H_

#include <memory>
#include <string>
#include <vector>

class qsd_GeneralModule;

struct FaceToolkitClipOptions {
  std::string clip;
  // Frames first, first + every, ... below first + count (all with -1).
  int first = 0;
  int count = -1;
  int every = 1;
  int faces = 1;
  bool countScans = false;
  std::vector<std::string> show;
  std::string stateIn, stateOut, graphIn, graphOut;
};

// Runs the clip; 0, or 1 after an error (printed).
int faceToolkitRunClip(std::vector<std::unique_ptr<qsd_GeneralModule>>& modulesA,
                       const FaceToolkitClipOptions& optionsA);

#endif  // DEMO_FACE_FACETOOLKIT_FACETOOLKIT_CLIP_H_
