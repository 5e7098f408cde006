/*
 * Keeps a carrier's objects in a reference-counted item set keyed by id. Assigning one carrier to
 * another makes both hold the same set, so an item set through one shows in the other, while copy
 * duplicates the items and free moves on to a new set. The typed getters go through get and then
 * check the class. Image id, tag and confidence live both in an item of their own and in the image
 * information: the setters write both, and the getters ask the dedicated item first. Reading an
 * old carrier ends by bringing it into this form.
 */
#include "tarsel_legacy/modules/processing/epi_commondcr.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_doubleobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"

namespace {

// Low 12 bits of the first temporary id.
constexpr uint32 commonDcrTemporaryIndex = 0x200;

// Each call gives a distinct set, with which free, copy and read leave a set that other carriers
// may still hold.
ert_TmplRefPtr<ebs_ObjectSet> commonDcrNewItems() {
  return ert_TmplRefPtr<ebs_ObjectSet>::adopt(new ebs_ObjectSet);
}

// The item as |Type| when its class is |Type|'s or derives from it; else
// the accessor's error with the found class.
template <class Type>
Type& commonDcrChecked(ebs_Object& objectA, const char* messageA) {
  // The class test comes first, so that a mismatch is reported with the caller's message and the
  // found class name, not as the bad_cast of the reference cast below.
  if (!objectA.isA(Type::staticClassId())) throw ert_Error(messageA, objectA.classId().name());
  return dynamic_cast<Type&>(objectA);
}

}  // namespace

const ebs_ClassId& epi_CommonDCR::staticClassId() { return epi_classIdArr[0x02]; }

// With bit 24 set from the start, read does not take a carrier written from here for one of the
// old numbering.
epi_CommonDCR::epi_CommonDCR() : itemsE(commonDcrNewItems()) { statusE.valueE = epi_currentIdsFlag; }

// ert_RefCounted is a virtual base, so this class initialises it; it starts anew because the
// holders of the source do not hold the copy.
epi_CommonDCR::epi_CommonDCR(const epi_CommonDCR& carrierA)
    : ert_RefCounted(), ebs_DataCarrier(carrierA), itemsE(carrierA.itemsE) {}

// From here on, a set or remove through either carrier shows in both, until free, read or another
// assignment gives one of them a different set.
epi_CommonDCR& epi_CommonDCR::operator=(const epi_CommonDCR& carrierA) {
  if (this == &carrierA) return *this;
  itemsE = carrierA.itemsE;
  copyStatus(carrierA);
  return *this;
}

ebs_DataCarrier& epi_CommonDCR::operator=(const ebs_DataCarrier& carrierA) {
  // The checked reference is of type epi_CommonDCR, so overload resolution picks the sharing form
  // above and does not come back here.
  return operator=(ebs_assignable<epi_CommonDCR>(
      carrierA,
      "ebs_DataCarrier& epi_CommonDCR::operator=( const ebs_DataCarrier& dataCarrierA ): "));
}

ebs_Object& epi_CommonDCR::operator=(const ebs_Object& objectA) {
  // Called for its error alone, so a foreign class is reported under this operator's name and not
  // under copy's. The static type of the argument decides the depth: through ebs_Object the items
  // are duplicated, through a carrier type they are shared.
  ebs_assignable<epi_CommonDCR>(
      objectA, "ebs_Object& epi_CommonDCR::operator=( const ebs_Object& objectA ) : ");
  return copy(objectA);
}

ebs_Object& epi_CommonDCR::copy(const ebs_Object& objectA) {
  const auto* sourceL = objectA.isA(staticClassId()) ? dynamic_cast<const epi_CommonDCR*>(&objectA)
                                                     : nullptr;
  if (sourceL == nullptr) {
    throw ert_Error(
        "ebs_Object& epi_CommonDCR::copy( const ebs_Object& objectA ): cannot copy object '%s'",
        objectA.classId().name());
  }
  // Without this return a self copy would move to a new set below and lose its temporary items.
  if (sourceL == this) return *this;
  copyStatus(*sourceL);
  // Keep the source's set alive and apart from ours.
  ert_TmplRefPtr<ebs_ObjectSet> fromL = sourceL->itemsE;
  // Carriers that share a set would otherwise copy each item onto itself and stay joined. After
  // the switch none of the old items remain here, whereas with separate sets the items the source
  // lacks stay.
  if (fromL.get() == itemsE.get()) itemsE = commonDcrNewItems();
  for (int32 i = 0; i < fromL->size(); ++i) {
    int32 idL = fromL->idAt(i);
    // Only the low 12 bits count: an id ending in 0x1FF is copied, one ending in 0x200 or 0xFFF is
    // skipped.
    if ((static_cast<uint32>(idL) & 0xFFF) >= commonDcrTemporaryIndex) continue;
    const ebs_ObjectPtr& itemL = fromL->at(i).ptrE;
    // An entry can exist without an object, and the class id needed below comes from the object.
    if (!itemL) continue;
    set(static_cast<uint32>(idL), itemL->classId()).copy(*itemL);
  }
  return *this;
}

void epi_CommonDCR::free() {
  // The old set is dropped, not emptied, since other carriers may share it. The status keeps bit
  // 24.
  itemsE = commonDcrNewItems();
  approved(false);
}

esm_OutStream& epi_CommonDCR::write(esm_OutStream& outA) const {
  ebs_DataCarrier::write(outA);
  // The temporary ids are taken out of a second set, because write is const and itemsE may belong
  // to other carriers as well.
  ebs_ObjectSet storedL;
  storedL = *itemsE;  // shares the objects
  epi_removeTemporary(storedL);
  storedL.write(outA);
  return outA;
}

esm_InStream& epi_CommonDCR::read(esm_InStream& inA) {
  ebs_DataCarrier::read(inA);
  // The items go into a set of their own and replace itemsE only after reading and conversion, so
  // an error in either leaves the held items as they were.
  ert_TmplRefPtr<ebs_ObjectSet> readL = commonDcrNewItems();
  readL->read(inA);
  // Worked out before the bit is set below: status 0x80000000 counts as old, 0x81000000 as
  // current.
  bool oldL = (statusE.valueE & epi_currentIdsFlag) == 0;
  if (oldL && !inA.ascii()) epi_convertDcrIds(*readL);
  itemsE = readL;
  // Has to follow the renumbering and the assignment of itemsE, because the upgrade looks for
  // current ids in the carrier's own set.
  if (oldL) {
    statusE.valueE |= epi_currentIdsFlag;
    upgradeOldItems();
  }
  return inA;
}

void epi_CommonDCR::upgradeOldItems() {
  if (isId(epi_MAIN_IMAGE_INFO)) {
    // Not idle: the getter falls back to the image information when the id item is missing, and
    // the setter writes both. An information with id 12 and no id item thus gains an id item of
    // 12. The tag below works the same way.
    imageID(imageID());
    eim_ImageInfo& infoL = imageInfo(epi_MAIN_IMAGE_INFO);
    infoL.imageNumberE = imageNr();
    imageTag(ebs_String(imageTag()));
  }
  if (isId(epi_MAIN_SPATIAL_GRAPH)) {
    // The reference is to the object, not to its slot in the set, so it holds while the two
    // toolkit items are added.
    const egp_SpatialGraph& graphL = spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    set(epi_TOOLKIT_GRAPH, graphL);
    set(epi_TOOLKIT_BOUNDING_BOX, graphL.boundingBox(ebs_Flags32(0xFFFFFFFFu)));
  }
}

// A reference returned earlier for the same id stays good only while the class matches; otherwise
// the item behind it is replaced.
ebs_Object& epi_CommonDCR::set(uint32 dcrIDA, ebs_ClassId pidA) {
  if (dcrIDA == epi_UNUSED) {
    throw ert_Error(
        "ebs_Object& epi_CommonDCR::set( uint32 dcrIDA, ebs_ClassId pidA ): attempt to set drc id "
        "epi_UNUSED");
  }
  ebs_ObjectRef& refL = itemsE->element(static_cast<int32>(dcrIDA));
  // The exact ids are compared, so a held object of a derived class is replaced too. The setters
  // below rely on this when they static_cast the result.
  if (!refL.ptrE || refL.ptrE->classId().idE != pidA.idE) {
    // Created before the slot is touched: if create throws, an object already held there stays.
    ebs_ObjectPtr newL;
    newL.create(pidA);
    refL.ptrE = newL;
  }
  return *refL.ptrE;
}

ebs_Object& epi_CommonDCR::set(uint32 dcrIDA, const ebs_Object& objectA) {
  ebs_Object& itemL = set(dcrIDA, objectA.classId());
  // An item may be passed back under its own id: its class matches, so set keeps it, and copying
  // it onto itself is skipped.
  if (&itemL != &objectA) itemL = objectA;
  return itemL;
}

// The const covers the carrier's pointer to the set and not the objects, so even a const carrier
// hands out an item that can be changed.
ebs_Object& epi_CommonDCR::get(uint32 dcrIDA) const {
  ebs_Object* itemL = (*itemsE)[static_cast<int32>(dcrIDA)];
  if (itemL == nullptr) {
    throw ert_Error("ebs_Object& epi_CommonDCR::get( uint32 dcrIDA ) const: id '%i' holds no object",
                    static_cast<int32>(dcrIDA));
  }
  return *itemL;
}

eim_Image& epi_CommonDCR::image(uint32 dcrIDA) {
  // Derived classes pass, so a byte image is accepted here as an eim_Image.
  return commonDcrChecked<eim_Image>(
      get(dcrIDA), "eim_Image& epi_CommonDCR::image( uint32 dcrIDA ): inproper object pid '%s' does "
                   "not match");
}

egp_Graph& epi_CommonDCR::graph(uint32 dcrIDA) {
  return commonDcrChecked<egp_Graph>(
      get(dcrIDA), "egp_Graph& epi_CommonDCR::graph( uint32 dcrIDA ): inproper object pid '%s' does "
                   "not match");
}

egp_SpatialGraph& epi_CommonDCR::spatialGraph(uint32 dcrIDA) {
  return commonDcrChecked<egp_SpatialGraph>(
      get(dcrIDA),
      "egp_SpatialGraph& epi_CommonDCR::spatialGraph( uint32 dcrIDA ): inproper object pid '%s' "
      "does not match");
}

const egp_SpatialGraph& epi_CommonDCR::spatialGraph(uint32 dcrIDA) const {
  return commonDcrChecked<egp_SpatialGraph>(
      get(dcrIDA),
      "const egp_SpatialGraph& epi_CommonDCR::spatialGraph( uint32 dcrIDA ) const: inproper object "
      "pid '%s' does not match");
}

eim_ImageInfo& epi_CommonDCR::imageInfo(uint32 dcrIDA) {
  return commonDcrChecked<eim_ImageInfo>(
      get(dcrIDA),
      "eim_ImageInfo& epi_CommonDCR::imageInfo( uint32 dcrIDA ): inproper object pid '%s' does not "
      "match");
}

const eim_ImageInfo& epi_CommonDCR::imageInfo(uint32 dcrIDA) const {
  return commonDcrChecked<eim_ImageInfo>(
      get(dcrIDA),
      "const eim_ImageInfo& epi_CommonDCR::imageInfo( uint32 dcrIDA ) const: inproper object pid "
      "'%s' does not match");
}

int32 epi_CommonDCR::imageID() const {
  if (isId(epi_IMAGE_ID)) {
    return ebs_assignable<ebs_IntObj>(get(epi_IMAGE_ID), "int32 epi_CommonDCR::imageID() const: ")
        .valueE;
  }
  if (isId(epi_MAIN_IMAGE_INFO)) return imageInfo(epi_MAIN_IMAGE_INFO).idE;
  throw ert_Error("int32 epi_CommonDCR::imageID() const: no image id information found");
}

void epi_CommonDCR::imageID(int32 imageIDA) {
  static_cast<eim_ImageInfo&>(set(epi_MAIN_IMAGE_INFO, eim_ImageInfo::staticClassId())).idE =
      imageIDA;
  static_cast<ebs_IntObj&>(set(epi_IMAGE_ID, ebs_IntObj::staticClassId())).valueE = imageIDA;
  if (isId(epi_MAIN_VISUAL_CUE)) {
    // The pointer form of the cast gives null for a cue of another class, which is then left as it
    // is.
    if (auto* cueL = dynamic_cast<evc_IdCue*>(&get(epi_MAIN_VISUAL_CUE))) cueL->idE = imageIDA;
  }
}

int32 epi_CommonDCR::imageNr() const {
  if (!isId(epi_MAIN_IMAGE_INFO)) {
    throw ert_Error("int32 epi_CommonDCR::imageNr() const: no image info available");
  }
  return imageInfo(epi_MAIN_IMAGE_INFO).imageNumberE;
}

const ebs_String& epi_CommonDCR::imageTag() const {
  if (isId(epi_IMAGE_TAG)) {
    return ebs_assignable<ebs_StringObj>(get(epi_IMAGE_TAG),
                                         "const ebs_String& epi_CommonDCR::imageTag() const: ")
        .valueE;
  }
  if (isId(epi_MAIN_IMAGE_INFO)) return imageInfo(epi_MAIN_IMAGE_INFO).imageTagE;
  throw ert_Error(
      "const ebs_String& epi_CommonDCR::imageTag() const: no image tag information availabe");
}

void epi_CommonDCR::imageTag(const ebs_String& tagA) {
  ebs_String tagL(tagA);  // |tagA| may be one of the two items
  static_cast<eim_ImageInfo&>(set(epi_MAIN_IMAGE_INFO, eim_ImageInfo::staticClassId())).imageTagE =
      tagL;
  static_cast<ebs_StringObj&>(set(epi_IMAGE_TAG, ebs_StringObj::staticClassId())).valueE = tagL;
}

float epi_CommonDCR::confidence() const {
  if (isId(epi_CONFIDENCE)) {
    return ebs_assignable<ebs_FloatObj>(get(epi_CONFIDENCE),
                                        "float epi_CommonDCR::confidence() const: ")
        .valueE;
  }
  if (isId(epi_MAIN_IMAGE_INFO)) {
    return static_cast<float>(imageInfo(epi_MAIN_IMAGE_INFO).confidenceE);
  }
  throw ert_Error(
      "float epi_CommonDCR::confidence() const: no image info or confidence object available");
}

void epi_CommonDCR::confidence(float confidenceA) {
  // Written to both places, so the getter still finds the value after the dedicated item is
  // removed.
  static_cast<eim_ImageInfo&>(set(epi_MAIN_IMAGE_INFO, eim_ImageInfo::staticClassId()))
      .confidenceE = confidenceA;
  static_cast<ebs_FloatObj&>(set(epi_CONFIDENCE, ebs_FloatObj::staticClassId())).valueE =
      confidenceA;
}

double epi_CommonDCR::acquisitionTime() const {
  if (isId(epi_ACQUISITION_TIME)) {
    return ebs_assignable<ebs_DoubleObj>(get(epi_ACQUISITION_TIME),
                                         "double epi_CommonDCR::acquisitionTime() const: ")
        .valueE;
  }
  if (isId(epi_MAIN_IMAGE_INFO)) return imageInfo(epi_MAIN_IMAGE_INFO).acquisitionTimeE.secondsE;
  throw ert_Error(
      "double epi_CommonDCR::acquisitionTime() const: no image info or acquisition time object "
      "available");
}

const ets_FloatRect& epi_CommonDCR::boundingBox() const {
  // The image information is no fallback here, unlike in the getters above.
  if (!isId(epi_TOOLKIT_BOUNDING_BOX)) {
    throw ert_Error("const ets_FloatRect& epi_CommonDCR::boundingBox() const: no bounding box available");
  }
  return commonDcrChecked<ets_FloatRect>(
      get(epi_TOOLKIT_BOUNDING_BOX),
      "const ets_FloatRect& epi_CommonDCR::boundingBox() const: inproper object pid '%s' does not "
      "match");
}

epi_CommonDCR& operator>>(const eim_ImagePtr& imagePtrA, epi_CommonDCR& commonDCRA) {
  eim_Image* imageL = imagePtrA.image();
  // A null image falls through to the error below with an empty name. That error comes before the
  // carrier is touched.
  const char* nameL = imageL != nullptr ? imageL->classId().name() : "";
  ebs_ObjectPtr yL;
  ebs_ObjectPtr uvL;
  if (imageL != nullptr && imageL->isA(eim_ByteImage::staticClassId())) {
    yL = imagePtrA;
  } else if (imageL != nullptr && imageL->isA(eim_SegmLCByteImage::staticClassId())) {
    auto& segmL = dynamic_cast<eim_SegmLCByteImage&>(*imageL);
    yL = ebs_ObjectPtr(&segmL.yImage());
    uvL = ebs_ObjectPtr(&segmL.uvImage());
  } else if (imageL != nullptr && imageL->isA(eim_RGBByteImage::staticClassId())) {
    // The local image ends with this branch, so yL and uvL have to keep its planes alive by
    // themselves.
    eim_SegmLCByteImage segmL(*imageL);
    yL = ebs_ObjectPtr(&segmL.yImage());
    uvL = ebs_ObjectPtr(&segmL.uvImage());
  } else {
    throw ert_Error(
        "epi_CommonDCR& operator>>( const eim_ImagePtr& imagePtrA, epi_CommonDCR& commonDCRA ): "
        "cannot assign '%s' to data carrier",
        nameL);
  }
  ebs_ObjectSet& itemsL = commonDCRA.items();
  // Written to the slot directly, since set would make a new object and copy into it.
  itemsL.element(epi_MAIN_BYTE_IMAGE).ptrE = yL;
  if (uvL) {
    itemsL.element(epi_MAIN_UV_IMAGE).ptrE = uvL;
  } else {
    // A chroma plane left from an earlier image would otherwise be paired with this grey one.
    itemsL.removeId(epi_MAIN_UV_IMAGE);
  }
  // Items already there with the right class keep their values; the others are made anew.
  commonDCRA.set(epi_MAIN_IMAGE_INFO, eim_ImageInfo::staticClassId());
  commonDCRA.set(epi_IMAGE_TAG, ebs_StringObj::staticClassId());
  commonDCRA.set(epi_IMAGE_ID, ebs_IntObj::staticClassId());
  commonDCRA.approved(true);
  return commonDCRA;
}

epi_CommonDCR& operator>>(const eim_Image& imageA, epi_CommonDCR& commonDCRA) {
  const ebs_ClassId* classL = nullptr;
  if (imageA.isA(eim_ByteImage::staticClassId()) ||
      imageA.isA(eim_SegmLCByteImage::staticClassId())) {
    classL = &imageA.classId();
  } else if (imageA.isA(eim_RGBByteImage::staticClassId())) {
    // An RGB image is converted by the assignment into a luminance and chroma image, so the call
    // at the end takes the branch for the two planes.
    classL = &eim_SegmLCByteImage::staticClassId();
  } else {
    throw ert_Error(
        "epi_CommonDCR& operator>>( const eim_Image& imageA, epi_CommonDCR& commonDCRA ): "
        "unhandled image type '%s'",
        imageA.classId().name());
  }
  // The carrier ends up sharing this private copy, and later changes to imageA do not reach it.
  eim_ImagePtr copyL;
  copyL.create(*classL);
  *copyL.image() = imageA;
  return copyL >> commonDCRA;
}
