#include "capacity_plugin/capacity_readings.h"

#include <gtest/gtest.h>

#include "capacity_plugin/testing/fake_machines.h"

namespace quorvel_capacity {
namespace {

using testing::FakeCapacitySystem;

TEST(CapacityPower, FollowsTheBatteryFlags) {
  struct Case {
    const char* what;
    std::optional<PowerStatus> status;
    bool present;
    std::optional<std::int32_t> percent;
    bool charging, saving;
  } cases[] = {
      {"desktop, no system battery", PowerStatus{1, 128, 255, 0}, false, {}, false, false},
      {"no system battery with other bits", PowerStatus{1, 128 | 8, 50, 0}, false, {}, false, false},
      {"battery status unreadable", PowerStatus{1, 255, 80, 0}, false, {}, false, false},
      {"call fails", std::nullopt, false, {}, false, false},
      {"high and charging", PowerStatus{1, 9, 97, 0}, true, 97, true, false},
      {"no flag bits at all", PowerStatus{0, 0, 55, 0}, true, 55, false, false},
      {"charge unknown", PowerStatus{0, 2, 255, 0}, true, {}, false, false},
      {"full charge", PowerStatus{1, 1, 100, 0}, true, 100, false, false},
      {"above 100 is not a charge", PowerStatus{1, 1, 101, 0}, true, {}, false, false},
      {"battery saver on", PowerStatus{0, 4, 3, 1}, true, 3, false, true},
      {"other status flag", PowerStatus{0, 4, 3, 2}, true, 3, false, false},
  };
  for (const auto& c : cases) {
    FakeCapacitySystem system;
    system.power = c.status;
    auto power = ReadPower(system);
    ASSERT_EQ(power.has_value(), c.present) << c.what;
    if (!power) continue;
    EXPECT_EQ(power->batteryPercent, c.percent) << c.what;
    EXPECT_EQ(power->charging, c.charging) << c.what;
    EXPECT_EQ(power->powerSaving, c.saving) << c.what;
  }
}

TEST(CapacityMemory, NeedsAPlausibleTotal) {
  struct Case {
    std::optional<MemoryStatus> status;
    bool present;
  } cases[] = {
      {MemoryStatus{8, 3}, true},
      {MemoryStatus{8, 8}, true},
      {MemoryStatus{8, 9}, false},
      {MemoryStatus{0, 0}, false},
      {std::nullopt, false},
      {MemoryStatus{~0ull, ~0ull - 1}, true},
  };
  for (const auto& c : cases) {
    FakeCapacitySystem system;
    system.memory = c.status;
    auto memory = ReadMemory(system);
    ASSERT_EQ(memory.has_value(), c.present);
    if (memory) {
      EXPECT_EQ(memory->memoryBytes, c.status->totalPhys);
      EXPECT_EQ(memory->freeMemoryBytes, c.status->availPhys);
    }
  }
}

TEST(CapacityDisks, ListsReadableFixedDrivesInLetterOrder) {
  FakeCapacitySystem system;
  system.drives['A'] = {2, DiskSpace{1, 2, 1}};               // removable
  system.drives['C'] = {3, DiskSpace{100, 500, 100}};
  system.drives['D'] = {5, DiskSpace{0, 700, 0}};             // optical
  system.drives['E'] = {3, DiskSpace{20, 1000, 600}};         // under a quota
  system.drives['F'] = {3, std::nullopt};                     // free space unreadable
  system.drives['G'] = {3, DiskSpace{0, 0, 0}};               // no size
  system.drives['H'] = {3, DiskSpace{11, 10, 11}};            // more free than total
  system.drives['M'] = {4, DiskSpace{5, 50, 5}};              // network
  system.drives['R'] = {6, DiskSpace{5, 50, 5}};              // RAM disk
  system.drives['Z'] = {3, DiskSpace{50, 50, 50}};            // full free, last letter

  const auto disks = ReadFixedDisks(system);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].name, "C:\\");
  EXPECT_EQ(disks[0].totalBytes, 500u);
  EXPECT_EQ(disks[0].freeBytes, 100u);
  EXPECT_EQ(disks[1].name, "E:\\");
  EXPECT_EQ(disks[1].freeBytes, 20u) << "the user's quota share, not the volume's free bytes";
  EXPECT_EQ(disks[2].name, "Z:\\");
  EXPECT_EQ(disks[2].freeBytes, 50u);
  // Only fixed drives are asked for their free space.
  EXPECT_EQ(system.freeSpaceQueries,
            (std::vector<std::u16string>{u"C:\\", u"E:\\", u"F:\\", u"G:\\", u"H:\\", u"Z:\\"}));
}

TEST(CapacityDisks, NoFixedDriveGivesAnEmptyList) {
  FakeCapacitySystem system;
  system.drives['D'] = {5, DiskSpace{0, 700, 0}};
  system.drives['F'] = {3, std::nullopt};
  auto reading = ReadCapacity(system, true);
  ASSERT_TRUE(reading.disks);
  EXPECT_TRUE(reading.disks->empty());
}

TEST(CapacitySystemDrive, IsTheVolumeOfTheWindowsDirectory) {
  struct Case {
    std::optional<std::u16string> windows;
    std::map<std::u16string, std::u16string> volumes;
    std::optional<std::string> expected;
  } cases[] = {
      {u"C:\\Windows", {{u"C:\\Windows", u"C:\\"}}, "C:\\"},
      {u"D:\\WINNT", {{u"D:\\WINNT", u"D:\\"}}, "D:\\"},
      // A volume mounted at a folder with Polish letters stays readable text.
      {u"C:\\Woluminy\\Dysk\u0105\\Windows",
       {{u"C:\\Woluminy\\Dysk\u0105\\Windows", u"C:\\Woluminy\\Dysk\u0105\\"}},
       "C:\\Woluminy\\Dysk\xC4\x85\\"},
      {std::nullopt, {}, std::nullopt},
      {u"C:\\Windows", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    FakeCapacitySystem system;
    system.windowsDirectory = c.windows;
    system.volumes = c.volumes;
    EXPECT_EQ(ReadSystemDrive(system), c.expected);
  }
}

TEST(CapacityReading, StorageOnlyWhenAsked) {
  FakeCapacitySystem system;
  system.drives['C'] = {3, DiskSpace{1, 2, 1}};
  auto without = ReadCapacity(system, false);
  EXPECT_TRUE(without.memory);
  EXPECT_FALSE(without.disks);
  EXPECT_FALSE(without.systemDrive);
  EXPECT_TRUE(system.freeSpaceQueries.empty());

  auto with = ReadCapacity(system, true);
  ASSERT_TRUE(with.disks);
  EXPECT_EQ(with.disks->size(), 1u);
  EXPECT_EQ(with.systemDrive, "C:\\");
}

TEST(PlatformVersion, NamesTheNewestMatchingRelease) {
  struct Case {
    std::uint32_t major, minor;
    const char* text;
  } cases[] = {
      {10, 0, "Windows 10+"}, {11, 0, "Windows 10+"}, {6, 3, "Windows 8"},
      {6, 2, "Windows 8"},    {6, 1, "Windows 7"},    {6, 0, "Windows "},
  };
  for (const auto& c : cases) {
    FakeCapacitySystem system;
    system.version = {c.major, c.minor};
    EXPECT_EQ(PlatformVersionText(system), c.text) << c.major << "." << c.minor;
  }
}

}  // namespace
}  // namespace quorvel_capacity
