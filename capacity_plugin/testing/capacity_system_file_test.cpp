#include "capacity_plugin/testing/capacity_system_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "capacity_plugin/testing/fake_machines.h"

namespace quorvel_capacity {
namespace {

class FileCapacitySystemTest : public ::testing::Test {
 protected:
  void write(const std::string& text) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  }
  std::filesystem::path path_ =
      std::filesystem::temp_directory_path() /
      ("capacity-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
       ".json");
  testing::FakeCapacitySystem real_;
  FileCapacitySystem file_{path_, real_};
  void TearDown() override { std::filesystem::remove(path_); }
};

TEST_F(FileCapacitySystemTest, ReplacesWhatTheFileNamesAndIsReadAgainEachTime) {
  real_.drives['D'] = {kDriveFixed, DiskSpace{1, 2, 1}};
  write(R"({"power": {"acLineStatus": 0, "batteryFlag": 2, "batteryLifePercent": 40},
            "disks": [{"root": "C:\\", "totalBytes": 1000, "freeBytes": 400}]})");
  CapacityReading r = ReadCapacity(file_, true);
  ASSERT_TRUE(r.power && r.disks && r.memory);
  EXPECT_EQ(r.power->batteryPercent, 40);
  ASSERT_EQ(r.disks->size(), 1u);  // D: of the real system is hidden
  EXPECT_EQ((*r.disks)[0].name, "C:\\");
  EXPECT_EQ((*r.disks)[0].freeBytes, 400u);
  EXPECT_EQ(r.memory->memoryBytes, 16ull << 30);  // not in the file: the system's

  write(R"({"power": {"acLineStatus": 0, "batteryFlag": 2, "batteryLifePercent": 8}})");
  r = ReadCapacity(file_, true);
  EXPECT_EQ(r.power->batteryPercent, 8);
  ASSERT_TRUE(r.disks);
  EXPECT_EQ(r.disks->size(), 1u);  // D: again
}

TEST_F(FileCapacitySystemTest, AnUnreadableFileFailsTheReadings) {
  for (const char* text : {"", "not json", "[1]"}) {
    write(text);
    const CapacityReading r = ReadCapacity(file_, true);
    EXPECT_FALSE(r.power) << text;
    EXPECT_FALSE(r.memory) << text;
    EXPECT_TRUE(r.disks && r.disks->empty()) << text;
  }
}

}  // namespace
}  // namespace quorvel_capacity
