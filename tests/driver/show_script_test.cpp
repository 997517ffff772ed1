// The driver's own shows: the default show played to its end, and the device
// menu's keys choosing each item and rate.
#include "driver/show_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "browser/file_menu.h"
#include "browser/viewer.h"
#include "hosts/headless_host.h"
#include "music/device_table.h"
#include "music/music_start.h"
#include "tests/support/script_run.h"

namespace {

TEST(ShowScript, TheDefaultShowPlaysToTheEnd) {
  // Each file the viewer showed, and the top lines it showed it from.
  std::vector<std::pair<std::string, std::vector<int>>> viewed;
  const test_support::ScriptRun run =
      test_support::RunScript(driver::DefaultShowScript(), [&](hosts::HeadlessHost&) {
        if (browser::viewer.LineStore == nullptr) return;
        const std::string& name = browser::fileMenu.chosenFileName;
        if (viewed.empty() || viewed.back().first != name) viewed.push_back({name, {}});
        std::vector<int>& tops = viewed.back().second;
        if (tops.empty() || tops.back() != browser::viewer.topLine)
          tops.push_back(browser::viewer.topLine);
      });
  EXPECT_EQ(run.exitCode, 0);
  // Every file in the menu's order, the first paged four times, the others twice.
  ASSERT_EQ(viewed.size(), 3u);
  EXPECT_EQ(viewed[0].first, "OXL-0893.NFO");
  EXPECT_EQ(viewed[1].first, "OXL-0893.TX2");
  EXPECT_EQ(viewed[2].first, "OXL-0893.TX1");
  for (const auto& [name, tops] : viewed) {
    EXPECT_EQ(tops.size(), name == "OXL-0893.NFO" ? 5u : 3u)
        << name << " from lines " << testing::PrintToString(tops);
  }
  // Half a minute of title, then the three files' pages and the menus between.
  EXPECT_GT(run.runMicros, 55'000'000u);
  EXPECT_LT(run.runMicros, 70'000'000u);
}

TEST(ShowScript, TheDeviceMenuKeysChooseEachItemAndRate) {
  // The command line's names stand for the menu's items in the menu's own
  // order: the keys that move the bar there choose that item's device.
  for (std::size_t item = 0; item < std::size(music::kSoundDevices); ++item) {
    for (const int rate : {int{music::kMinMixingRate}, 22000, int{music::kMaxMixingRate}}) {
      const int steps = (rate - music::kStartMixingRate) / music::kMixingRateStep;
      const std::string keys = driver::DeviceMenuKeys(static_cast<int>(item), steps);
      EXPECT_NE(driver::DefaultShowScript(keys, "x").find("\nkey " + keys + " Enter\n"),
                std::string::npos);
      const test_support::ScriptRun run =
          test_support::RunScript("key " + keys + " Enter\nwait 100ms\nbreak\n");
      EXPECT_EQ(run.exitCode, 255);
      const music::SoundDevice& want = music::kSoundDevices[item];
      EXPECT_EQ(run.choice.deviceCode, want.code) << want.name << " " << keys;
      EXPECT_EQ(run.choice.sbPro, want.sbPro ? 1 : 0) << want.name;
      EXPECT_EQ(run.choice.mixingRate, rate) << want.name << " " << keys;
    }
  }
  EXPECT_EQ(driver::DeviceMenuKeys(0, 0), "");
  EXPECT_EQ(driver::DeviceMenuKeys(1, -2), "Down Left*2");
}

}  // namespace
