#include "morva/video_engine/viemanagerbase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace morva {
namespace {

TEST(ViEManagerBaseTest, WriteAccessWaitsForLiveReadAccess) {
  ViEManagerBase manager;
  std::atomic<bool> writerStarted{false};
  std::atomic<bool> writerInside{false};
  std::thread writer;
  {
    ViEManagerScopedBase readA(manager);
    ViEManagerScopedBase readB(manager);  // shared: a second one gets in
    writer = std::thread([&] {
      writerStarted = true;
      ViEScopedWriteAccess write(manager);
      writerInside = true;
    });
    while (!writerStarted)
      std::this_thread::yield();
    // However long the writer had, it cannot be inside while reads live.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writerInside);
  }
  writer.join();
  EXPECT_TRUE(writerInside);
  // Free again for readers.
  ViEManagerScopedBase read(manager);
}

}  // namespace
}  // namespace morva
