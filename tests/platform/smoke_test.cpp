/*
 * Builds a headless host and checks that its clock starts at zero.
 */
#include <gtest/gtest.h>

#include "platform/headless_host.h"

TEST(Smoke, HostInstalls) {
  platform::HeadlessHost host;
  EXPECT_EQ(host.NowMicros(), 0u);
}
