// The data carrier that flows through the processing modules: objects under
// carrier ids (epi_types.h) in an item set that assignment shares and copy
// duplicates, and the status flags, whose bit 31 tells that the content is
// approved and whose bit 24 marks the current id numbering.
#ifndef TARSEL_PROCESSING_EPI_COMMONDCR_H_
#define TARSEL_PROCESSING_EPI_COMMONDCR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_datacarrier.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplrefptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

class egp_Graph;
class egp_SpatialGraph;
class eim_Image;
class eim_ImageInfo;
class eim_ImagePtr;

inline constexpr uint32 epi_currentIdsFlag = 0x01000000u;

class epi_CommonDCR : public ebs_DataCarrier {
 public:
  // No items; the status is bit 24 alone.
  epi_CommonDCR();
  // Shares the source's items.
  epi_CommonDCR(const epi_CommonDCR& carrierA);
  ~epi_CommonDCR() override = default;

  // A deep copy (copy) of another carrier; other classes throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The status, then the items without the temporary ones.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A carrier without bit 24 is upgraded from the old numbering.
  esm_InStream& read(esm_InStream& inA) override;
  // The items of ids below the temporary block, each copied into an item of
  // the same class; items of ids the source lacks stay.
  ebs_Object& copy(const ebs_Object& objectA) override;
  // A new empty item set; the approved bit cleared.
  void free() override;
  // Share the source's items and take its status.
  ebs_DataCarrier& operator=(const ebs_DataCarrier& carrierA);
  epi_CommonDCR& operator=(const epi_CommonDCR& carrierA);

  // The item under the id, made anew with the class when missing or of
  // another class (exact class); epi_UNUSED throws.
  ebs_Object& set(uint32 dcrIDA, ebs_ClassId pidA);
  // The form above with the object's class, then a copy of the object.
  ebs_Object& set(uint32 dcrIDA, const ebs_Object& objectA);
  // The item under the id; a missing id throws.
  ebs_Object& get(uint32 dcrIDA) const;
  bool isId(uint32 dcrIDA) const { return itemsE->isId(static_cast<int32>(dcrIDA)); }
  void remove(uint32 dcrIDA) { itemsE->removeId(static_cast<int32>(dcrIDA)); }

  // The item checked against the class ("inproper object pid").
  eim_Image& image(uint32 dcrIDA);
  egp_Graph& graph(uint32 dcrIDA);
  egp_SpatialGraph& spatialGraph(uint32 dcrIDA);
  const egp_SpatialGraph& spatialGraph(uint32 dcrIDA) const;
  eim_ImageInfo& imageInfo(uint32 dcrIDA);
  const eim_ImageInfo& imageInfo(uint32 dcrIDA) const;

  // The dedicated item first, then the image information.
  int32 imageID() const;
  void imageID(int32 imageIDA);
  int32 imageNr() const;
  const ebs_String& imageTag() const;
  void imageTag(const ebs_String& tagA);
  float confidence() const;
  void confidence(float confidenceA);
  double acquisitionTime() const;
  const ets_FloatRect& boundingBox() const;
  bool approved() const override { return ebs_DataCarrier::approved(); }
  void approved(bool approvedA) { statusE.set(ebs_approvedFlag, approvedA); }

  ebs_ObjectSet& items() const { return *itemsE; }
  // Whether both carriers hold one item set.
  bool sharesItems(const epi_CommonDCR& carrierA) const {
    return itemsE.get() == carrierA.itemsE.get();
  }

  // The record "epi_CommonDCR" (0xB002).
  static const ebs_ClassId& staticClassId();

 private:
  void upgradeOldItems();

  ert_TmplRefPtr<ebs_ObjectSet> itemsE;
};

// Puts the image into the carrier: a grey image becomes the main byte image
// (the very object), a luminance and chroma image its two planes, an RGB
// image is split into them; the image information, tag and id items are
// made, and the carrier is approved.
epi_CommonDCR& operator>>(const eim_ImagePtr& imagePtrA, epi_CommonDCR& commonDCRA);
// The same with a copy of the image.
epi_CommonDCR& operator>>(const eim_Image& imageA, epi_CommonDCR& commonDCRA);

#endif  // TARSEL_PROCESSING_EPI_COMMONDCR_H_
