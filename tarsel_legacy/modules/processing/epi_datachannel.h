// A first-in first-out buffer of carriers: each in stores a carrier (a deep
// copy, or the carrier's items themselves with suppress copy), each out
// hands back the oldest one. A full buffer drops what comes in.
//
// The buffer holds at most max buffer size carriers. Only the stored
// carriers take memory, so any size a model file gives can be set.
#ifndef TARSEL_PROCESSING_EPI_DATACHANNEL_H_
#define TARSEL_PROCESSING_EPI_DATACHANNEL_H_

#include <deque>

#include "tarsel_legacy/modules/processing/epi_module.h"

class epi_DataChannel : public epi_Module {
 public:
  epi_DataChannel() = default;
  epi_DataChannel(const epi_DataChannel& channelA);
  ~epi_DataChannel() override = default;

  // The size, the stored carriers (through in) and the module fields of
  // another data channel; other classes throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, "max buffer size =", "buffer size =", "suppress copy
  // =", then the stored carriers from the oldest.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // No buffer (size 0), suppress copy cleared.
  void free() override;
  // The output carrier.
  epi_CommonDCR& dcr() const override { return outputE; }
  void inProcess() const override;
  void outProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  // True while a carrier is stored.
  bool approved() const override { return !isEmpty(); }
  epi_DataFlowType dataFlowType() const override { return epi_DATA_CONTAINER; }
  virtual int32 kind() const { return 104; }
  // Drops the stored carriers and sets the size; a negative size throws,
  // the size held does nothing.
  virtual void maxBufferSize(int32 sizeA);
  virtual int32 maxBufferSize() const { return maxSizeE; }
  virtual int32 bufferSize() const { return static_cast<int32>(storedE.size()); }
  virtual bool isFull() const { return bufferSize() >= maxSizeE; }
  virtual bool isEmpty() const { return storedE.empty(); }
  // Drops the stored carriers.
  virtual void clear() { storedE.clear(); }

  // The carrier |indexA| places after the oldest (sharing its items).
  epi_CommonDCR operator[](int32 indexA) const;

  // The record "epi_DataChannel" (0xB005).
  static const ebs_ClassId& staticClassId();

  bool suppressCopyE = false;

 private:
  int32 maxSizeE = 0;
  mutable std::deque<epi_CommonDCR> storedE;
  mutable epi_CommonDCR outputE;
};

#endif  // TARSEL_PROCESSING_EPI_DATACHANNEL_H_
