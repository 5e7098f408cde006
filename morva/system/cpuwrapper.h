// Processor load of the system, sampled about once a second.
#ifndef MORVA_SYSTEM_CPUWRAPPER_H_
#define MORVA_SYSTEM_CPUWRAPPER_H_

#include <cstdint>

namespace morva {

class CpuWrapper {
 public:
  // The number of processors, read once per process.
  static int ProcessorCount();

  // A new sampler owned by the caller; it starts sampling at once. Null
  // where no sampler can be made.
  static CpuWrapper* CreateCpu();

  // Test hook: while set, CreateCpu returns what |creator| makes (a
  // scripted sampler, or null for a machine without one); null restores
  // the sampler over /proc/stat.
  using Creator = CpuWrapper* (*)();
  static void SetCreatorForTesting(Creator creator);

  virtual ~CpuWrapper() {}

  // Loads are percentages 0..100; -1 means no value is available.
  virtual int32_t ProcessLoad(int32_t process_id) = 0;
  virtual int32_t ProcessLoadByName(const char* process_name,
                                    uint32_t length) = 0;

  // The load of all processors together, or -1 until the sampler has
  // initialised.
  virtual int32_t TotalLoad() = 0;

  // The total load (or -1). |num_cores| gets the number of processors and
  // |array| the sampler's own loads, one per processor and the total last,
  // valid while the sampler lives (0 and null when there are none).
  virtual int32_t LoadPerCore(uint32_t& num_cores, uint32_t*& array) = 0;

  virtual void Reset() = 0;
  virtual void Stop() = 0;

  // The name other engine code uses for the total load.
  int32_t CpuUsage() { return TotalLoad(); }

 protected:
  CpuWrapper() {}
};

}  // namespace morva

#endif  // MORVA_SYSTEM_CPUWRAPPER_H_
