#include "tarsel_legacy/modules/processing/epi_datachannel.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& epi_DataChannel::staticClassId() { return epi_classIdArr[0x05]; }

epi_DataChannel::epi_DataChannel(const epi_DataChannel& channelA)
    : ert_RefCounted(), epi_Module() {
  operator=(static_cast<const ebs_Object&>(channelA));
}

ebs_Object& epi_DataChannel::operator=(const ebs_Object& objectA) {
  const epi_DataChannel& sourceL = ebs_assignable<epi_DataChannel>(
      objectA, "ebs_Object& epi_DataChannel::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  std::deque<epi_CommonDCR> storedL = sourceL.storedE;  // shares the items
  free();
  maxBufferSize(sourceL.maxSizeE);
  // The module fields first: with this channel's own approved-only switch
  // the copy would drop the unapproved carriers the source holds.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  for (const epi_CommonDCR& carrierL : storedL) in(carrierL);
  return *this;
}

void epi_DataChannel::free() {
  storedE.clear();
  maxSizeE = 0;
  suppressCopyE = false;
}

void epi_DataChannel::maxBufferSize(int32 sizeA) {
  if (sizeA < 0) {
    throw ert_Error("void epi_DataChannel::maxBufferSize( int32 sizeA ): sizeA = %i < 0", sizeA);
  }
  if (sizeA == maxSizeE) return;
  storedE.clear();
  maxSizeE = sizeA;
}

void epi_DataChannel::inProcess() const {
  if (isFull()) return;
  if (suppressCopyE) {
    storedE.push_back(dcrE);
    dcrE.free();
  } else {
    epi_CommonDCR copyL;
    copyL.copy(dcrE);
    storedE.push_back(copyL);
  }
}

void epi_DataChannel::outProcess() const {
  outputE.approved(false);
  if (storedE.empty()) return;
  outputE = storedE.front();
  outputE.approved(true);
  storedE.pop_front();
}

epi_CommonDCR epi_DataChannel::operator[](int32 indexA) const {
  if (indexA < 0 || indexA >= bufferSize()) {
    throw ert_RangeError(
        "epi_CommonDCR epi_DataChannel::operator[]( int32 indexA ) const: indexA = '%i' is out of "
        "range [0,%i]",
        indexA, bufferSize() - 1);
  }
  return storedE[static_cast<size_t>(indexA)];
}

esm_OutStream& epi_DataChannel::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  evc_writeField(outA, "max buffer size = ", maxSizeE);
  evc_writeField(outA, "buffer size =     ", bufferSize());
  evc_writeField(outA, "suppress copy =   ", suppressCopyE);
  for (const epi_CommonDCR& carrierL : storedE) carrierL.write(outA);
  return outA;
}

esm_InStream& epi_DataChannel::read(esm_InStream& inA) {
  epi_ReadDepthGuard guardL("esm_InStream& epi_DataChannel::read( esm_InStream& inA )");
  epi_Module::read(inA);
  int32 maxL = 0;
  int32 countL = 0;
  bool suppressL = false;
  evc_readField(inA, "max buffer size =", maxL);
  evc_readField(inA, "buffer size =", countL);
  evc_readField(inA, "suppress copy =", suppressL);
  if (maxL < 0) {
    throw ert_Error("void epi_DataChannel::maxBufferSize( int32 sizeA ): sizeA = %i < 0", maxL);
  }
  // Read them all before anything changes; each needs stream content, so a
  // forged count ends with the stream. Stored one by one as they are read, a
  // read that fails half way would leave the channel half replaced. What the
  // channel held is dropped whatever the max size, so that it holds what was
  // read and no older carrier that an unchanged max size would keep.
  std::deque<epi_CommonDCR> readL;
  for (int32 i = 0; i < countL; ++i) {
    epi_CommonDCR carrierL;
    carrierL.read(inA);
    readL.push_back(carrierL);
  }
  storedE.clear();
  maxSizeE = maxL;
  suppressCopyE = suppressL;
  for (const epi_CommonDCR& carrierL : readL) in(carrierL);
  return inA;
}
