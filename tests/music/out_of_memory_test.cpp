// Running out of memory part-way through a start: every allocation from the
// Nth on fails, wherever it falls (our file buffer, libopenmpt's loader, the
// output layer). The start reports 4 and nothing plays, or it got through and
// plays; it never crashes or leaks. This program's operator new, in all its
// plain and nothrow forms (so that the shared libraries' pairs stay matched,
// also under ASan), counts the allocations.
#include <SDL.h>

#include <cstdlib>
#include <new>

#include "tests/support/music_fixture.h"

namespace {

// Allocations left before they start to fail; negative: no limit.
long allocationsLeft = -1;

void* Allocate(std::size_t size) {
  if (allocationsLeft == 0) throw std::bad_alloc();
  if (allocationsLeft > 0) --allocationsLeft;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

using music_test::PlayerTest;

TEST_F(PlayerTest, AllocationFailureWhileLoadingReportsOutOfMemory) {
  CopyPackFile("OXL1.DAT");
  for (bool capture : {true, false}) {
    music::PlayOffline(capture);
    int outOfMemory = 0;
    int started = 0;
    for (long failAt = 0; failAt < 400; failAt += failAt < 60 ? 3 : 7) {
      std::uint16_t status = 99;
      allocationsLeft = failAt;
      music::PlayModule(status, music::kDeviceSoundBlaster, 22000, 0, music::kPlayModeLoop,
                        "OXL1.DAT");
      allocationsLeft = -1;
      if (status == music::kPlayOutOfMemory) {
        ++outOfMemory;
        EXPECT_EQ(music::player_testing::CurrentRoute(), music::player_testing::Route::kNone)
            << failAt;
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << failAt;
      } else {
        // libopenmpt may turn a failure deep in its loader into a load error.
        EXPECT_TRUE(status == music::kPlayStarted || status == music::kPlayNotAModule)
            << failAt << ": " << status;
        started += status == music::kPlayStarted;
      }
      music::StopPlayer();
    }
    EXPECT_GT(outOfMemory, 0) << capture;
    EXPECT_GT(started, 0) << capture;  // with enough memory it plays
  }
}

}  // namespace
