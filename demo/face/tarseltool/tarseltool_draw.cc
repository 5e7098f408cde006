/*
 * Paints images and graphs into a bitmap in memory, and tones down or rescales grey images.
 * tarselBitmapGraphics turns the drawing calls of library objects into calls on an egr_Bitmap,
 * which it keeps with the current colour in a State shared by its clones. tarselDrawCommand
 * chooses a form by its word and exact argument count: draw paints through that class, interpolate
 * works on bitmaps directly, and the tonedown forms run an eim_ToneDownBckSpp and share one save
 * at the end.
 */
#include "demo/face/tarseltool/tarseltool_draw.h"

#include <cstring>

#include "demo/face/tarseltool/tarseltool_image.h"
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_compose.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_outfstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tonedownbckspp.h"

tarselBitmapGraphics::tarselBitmapGraphics(int32 widthA, int32 heightA)
    : stateE(std::make_shared<State>()) {
  stateE->bitmapE.create(egr_LONG_RGB, widthA, heightA, 2);
  // Gives the pixels a defined value, since no later drawing call has to reach them all.
  stateE->bitmapE.fillRect(0, 0, widthA, heightA, 0);
}

// Passes on the State pointer, not a copy of the bitmap: what is drawn through a clone appears in
// the original's bitmap(), and the State lives until its last holder is gone.
ebs_ObjectPtr tarselBitmapGraphics::clone() const {
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(new tarselBitmapGraphics(stateE));
  return ptrL;
}

void tarselBitmapGraphics::setColor(int32 redA, int32 greenA, int32 blueA) {
  // Clamps before narrowing: 300 becomes 255, where a bare cast to uint8 would give 44, and -5
  // becomes 0.
  auto partL = [](int32 valueA) { return static_cast<uint8>(std::clamp(valueA, 0, 255)); };
  // Composed in the format the bitmap was created with, so the drawing calls can pass colorE on
  // unchanged.
  stateE->colorE = egr_compose(egr_LONG_RGB, partL(redA), partL(greenA), partL(blueA), 255);
}

void tarselBitmapGraphics::drawLine(int32 x1A, int32 y1A, int32 x2A, int32 y2A) {
  stateE->bitmapE.drawLine(x1A, y1A, x2A, y2A, stateE->colorE);
}

void tarselBitmapGraphics::drawRect(int32 xA, int32 yA, int32 widthA, int32 heightA) {
  stateE->bitmapE.drawRect(xA, yA, widthA, heightA, stateE->colorE);
}

// The oval is given by corner and size. The odd side keeps the centre on a pixel: centre 10 and
// radius 3 give a box from 7 with side 7, that is 7 to 13.
void tarselBitmapGraphics::drawCircle(int32 xA, int32 yA, int32 radiusA) {
  stateE->bitmapE.drawOval(xA - radiusA, yA - radiusA, 2 * radiusA + 1, 2 * radiusA + 1,
                           stateE->colorE);
}

// The same box as in drawCircle, but filled; radius 0 leaves a box of one pixel.
void tarselBitmapGraphics::drawDot(int32 xA, int32 yA, int32 radiusA) {
  stateE->bitmapE.fillOval(xA - radiusA, yA - radiusA, 2 * radiusA + 1, 2 * radiusA + 1,
                           stateE->colorE);
}

// The pixels come from bitmapA, so the colour of setColor plays no part here.
void tarselBitmapGraphics::drawBitmap(int32 xA, int32 yA, int32 widthA, int32 heightA,
                                      const egr_Bitmap& bitmapA, int32 srcXA, int32 srcYA,
                                      int32 srcWidthA, int32 srcHeightA) {
  stateE->bitmapE.copyStretched(xA, yA, widthA, heightA, bitmapA, srcXA, srcYA, srcWidthA,
                                srcHeightA);
}

namespace {

// The result refers into the object ptrA holds, so the caller must keep ptrA for as long as it
// uses the graph. An empty pointer after reading ends in the same error as an object of another
// class.
const egp_SpatialGraph& drawToolGraph(const char* fileA, ebs_ObjectPtr& ptrA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_readObjectPtr(ptrA, *streamL);
  const auto* graphL = ptrA ? dynamic_cast<const egp_SpatialGraph*>(ptrA.get()) : nullptr;
  if (graphL == nullptr) {
    throw ert_Error("tarseltool: '%s' holds no object of class 'egp_SpatialGraph'", fileA);
  }
  return *graphL;
}

// The suppressor with the factor of the command line (refused outside
// (0, 1]).
eim_ToneDownBckSpp drawToolSuppressor(const char* factorA) {
  eim_ToneDownBckSpp suppressorL;
  suppressorL.toneDecFactor(tarselImageNumber(factorA));
  return suppressorL;
}

}  // namespace

// argv[1] is read at once, so at least two arguments must be passed.
int tarselDrawCommand(int argc, char** argv) {
  if (std::strcmp(argv[1], "draw") == 0) {
    if (argc != 5) return -1;
    ebs_ObjectPtr graphPtrL;
    const egp_SpatialGraph& graphL = drawToolGraph(argv[2], graphPtrL);
    const eim_ByteImage imageL = tarselLoadImage(argv[3]);
    tarselBitmapGraphics targetL(imageL.width(), imageL.height());
    // Each call paints over the ones before, so the order sets the layers: painted later, the
    // image would cover the axes and the graph.
    imageL.paint(targetL, 0, 0);
    graphL.paintAxes(0, 0, targetL);
    graphL.paint(targetL, 0, 0);
    targetL.bitmap().write(*esm_OutFStreamPtr::create(argv[4], esm_IO_BMP, true));
    return 0;
  }
  if (argc == 7 && std::strcmp(argv[2], "interpolate") == 0) {
    const eim_ByteImage imageL = tarselLoadImage(argv[3]);
    egr_Bitmap sourceL;
    // sourceL is only read from, so dropping the const changes nothing in the image. imageL is
    // declared first and therefore outlives the bitmap that uses its pixels.
    sourceL.setExternalData(const_cast<uint8*>(imageL.dataE), egr_BYTE_GRAY, imageL.widthE,
                            imageL.heightE, 0);
    const int32 widthL = tarselImageInt(argv[4]);
    const int32 heightL = tarselImageInt(argv[5]);
    egr_Bitmap targetL;
    targetL.create(egr_BYTE_GRAY, widthL, heightL, 0);
    targetL.fillRect(0, 0, widthL, heightL, 0);
    // The whole source goes onto the whole target, so the proportions may change: 100 x 50 to 60 x
    // 60 shrinks the width and enlarges the height.
    targetL.copyInterpolated(0, 0, widthL, heightL, sourceL, 0, 0, imageL.widthE, imageL.heightE);
    targetL.write(*esm_OutFStreamPtr::create(argv[6], esm_IO_PGM, true));
    return 0;
  }
  if (argc < 4 || std::strcmp(argv[2], "tonedown") != 0) return -1;
  // With argc 4 there is no form word; index 3 is then a valid stand-by, and the exact counts
  // below refuse the call anyway.
  const char* formL = argv[4 < argc ? 4 : 3];
  eim_ByteImage resultL;
  if (argc == 8 && std::strcmp(formL, "border") == 0) {
    drawToolSuppressor(argv[6]).suppress(tarselLoadImage(argv[3]), tarselImageInt(argv[5]),
                                         resultL);
  } else if (argc == 12 && std::strcmp(formL, "rect") == 0) {
    const ets_IntRect rectL(tarselImageInt(argv[5]), tarselImageInt(argv[6]),
                            tarselImageInt(argv[7]), tarselImageInt(argv[8]));
    drawToolSuppressor(argv[10]).suppress(tarselLoadImage(argv[3]), rectL,
                                          tarselImageInt(argv[9]), resultL);
  } else if (argc == 9 && std::strcmp(formL, "polygon") == 0) {
    ebs_ObjectPtr graphPtrL;
    const egp_SpatialGraph& graphL = drawToolGraph(argv[5], graphPtrL);
    ets_IntPolygon polygonL;
    polygonL.size(graphL.size());
    // The corners follow the node indices; the graph's edges are not looked at.
    for (int32 i = 0; i < graphL.size(); ++i) {
      const ets_Float3DVec& pL = graphL.position(i);
      // lround goes to the nearest integer, halves away from zero: 12.5 becomes 13, where a plain
      // cast would give 12.
      polygonL[i] = ets_Int2DVec(static_cast<int32>(std::lround(pL.xE)),
                                 static_cast<int32>(std::lround(pL.yE)));
    }
    // Named, unlike the temporaries of the other forms, because the average type has to be set on
    // it before suppress runs.
    eim_ToneDownBckSpp suppressorL = drawToolSuppressor(argv[7]);
    const int32 averageL = tarselImageInt(argv[6]);
    // Checked before the cast below, which by itself would let other numbers through.
    if (averageL != 0 && averageL != 1) {
      throw ert_Error("tarseltool: background average type %i is not 0 or 1", averageL);
    }
    suppressorL.pixelAvgTypeE = static_cast<eim_PixelAvgType>(averageL);
    suppressorL.suppress(tarselLoadImage(argv[3]), polygonL, resultL);
  } else {
    return -1;
  }
  // The exact counts make the last argument the output in each form: index 7 for border, 11 for
  // rect, 8 for polygon.
  tarselSaveImage(resultL, argv[argc - 1]);
  return 0;
}
