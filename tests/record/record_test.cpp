// The recorder: a short show written and decoded back has every 70 Hz frame
// of the headless machine's raster and the player's sound for the same
// moments; the same keys give the same frames and samples; bad settings and
// failures leave no file.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/program.h"
#include "music/module_player.h"
#include "music/player_testing.h"
#include "platform/headless_host.h"
#include "platform/key_script.h"
#include "platform/raster.h"
#include "platform/record/recorder.h"
#include "platform/text_memory.h"
#include "tests/support/player_audio.h"
#include "tests/support/reset.h"

using namespace platform;

namespace {

// PC Squeaker, two seconds of title, straight to Exit.
constexpr const char* kShortShow = "key Down Enter\nwait 2s\nkey Space\nwait 300ms\nkey Up Enter\n";

// Mixes in one byte at a time, by xor and then multiply, so the order of bytes matters. Passing an
// earlier result as h continues that hash: hashing a picture row by row gives the same value as
// hashing it in one call. With zero bytes h comes back unchanged.
std::uint64_t Hash(const void* data, std::size_t bytes, std::uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// What Decode found in a recording. Without an audio stream the audio fields keep their defaults:
// no samples, zero rate and channels, an empty codec name.
struct Decoded {
  std::vector<std::uint64_t> frameHashes;  // of 0xFFRRGGBB words
  std::vector<std::int64_t> framePts;      // in 1/70 s
  std::vector<float> samples;              // interleaved stereo, 48 kHz
  int width = 0, height = 0, sampleRate = 0, channels = 0;
  std::string videoCodec, audioCodec;
};

// Opens one decoder per stream, feeds it the file's packets in order and drains it at the end.
// Slot 0 of codecs is video and slot 1 is audio. A stream that is not video takes the audio slot,
// so the file should hold at most one of each.
Decoded Decode(const std::string& path) {
  Decoded d;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    throw std::runtime_error("cannot open " + path);
  avformat_find_stream_info(format, nullptr);
  AVCodecContext* codecs[2] = {nullptr, nullptr};
  int videoIndex = -1, audioIndex = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, par);
    // The codec parameters do not carry the time base, so it is handed over separately; packet
    // timestamps are counted in it.
    ctx->pkt_timebase = format->streams[i]->time_base;
    avcodec_open2(ctx, codec, nullptr);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      videoIndex = static_cast<int>(i);
      codecs[0] = ctx;
      d.videoCodec = codec->name;
    } else {
      audioIndex = static_cast<int>(i);
      codecs[1] = ctx;
      d.audioCodec = codec->name;
      d.sampleRate = par->sample_rate;
      d.channels = par->ch_layout.nb_channels;
    }
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::uint32_t> row;
  // Takes every frame the decoder has ready, since one packet may yield none or several. The frame
  // and the row buffer are shared between calls.
  auto take = [&](int which) {
    AVCodecContext* ctx = codecs[which];
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (which == 0) {
        d.width = frame->width;
        d.height = frame->height;
        std::uint64_t h = 1469598103934665603ull;
        row.resize(frame->width);
        for (int y = 0; y < frame->height; ++y) {
          // Rows in a decoded frame may be padded, so the step from row to row is linesize, not
          // the width; the padding must stay out of the hash.
          const std::uint8_t* line =
              frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
          if (frame->format == AV_PIX_FMT_RGB24) {
            // Packs the three bytes into the word layout that the hashes use: 0x12, 0x34, 0x56
            // become 0xFF123456.
            for (int x = 0; x < frame->width; ++x)
              row[x] = 0xFF000000u | line[x * 3] << 16 | line[x * 3 + 1] << 8 | line[x * 3 + 2];
          } else {
            // On a little-endian machine the bytes blue, green, red, padding read as one word
            // already have red in bits 16 to 23, as in the branch above.
            std::memcpy(row.data(), line, row.size() * 4);
            for (std::uint32_t& p : row) p |= 0xFF000000u;  // bgr0: the fourth byte is padding
          }
          // Chained over the rows from the same start value as Hash's default, so the result can
          // be compared with Watch's single call over the whole picture.
          h = Hash(row.data(), row.size() * 4, h);
        }
        d.frameHashes.push_back(h);
        // The rescaling rounds to the nearest 1/70 s, which absorbs a coarser container clock: in
        // milliseconds frame 1 is stamped 14, which is 0.98 of a frame and becomes 1.
        d.framePts.push_back(av_rescale_q(frame->best_effort_timestamp,
                                          format->streams[videoIndex]->time_base,
                                          AVRational{1, 70}));
      } else {
        const auto* s = reinterpret_cast<const float*>(frame->data[0]);
        if (frame->format == AV_SAMPLE_FMT_FLT) {
          // Interleaved samples: nb_samples counts per channel, so two floats are taken for each.
          d.samples.insert(d.samples.end(), s, s + frame->nb_samples * 2);
        } else {  // planar float (Opus)
          const auto* r = reinterpret_cast<const float*>(frame->data[1]);
          for (int i = 0; i < frame->nb_samples; ++i) {
            d.samples.push_back(s[i]);
            d.samples.push_back(r[i]);
          }
        }
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    // An index still at -1 matches no packet, so a file without sound simply never selects slot 1.
    const int which = packet->stream_index == videoIndex   ? 0
                      : packet->stream_index == audioIndex ? 1
                                                           : -1;
    // Draining after each packet keeps room in the decoder for the next one.
    if (which >= 0 && avcodec_send_packet(codecs[which], packet) == 0) take(which);
    av_packet_unref(packet);
  }
  for (int which = 0; which < 2; ++which) {
    if (!codecs[which]) continue;
    // A null packet tells the decoder that the input has ended, so it releases the frames it still
    // holds back. Without it the last frames of a recording could be missing from the result.
    avcodec_send_packet(codecs[which], nullptr);
    take(which);
    avcodec_free_context(&codecs[which]);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return d;
}

// The same show on the headless machine, watched from outside the recorder:
// the machine's state is kept at every yield point; frame k is the state the
// last yield at or before k / 70 s left; the sound is pulled up to each yield.
struct Reference {
  std::vector<std::uint64_t> frameHashes;
  std::vector<float> samples;
};

// Runs the real program under the script on a host of its own and collects pictures and sound at
// each yield. Sound is pulled from the player's capture sink, so nothing depends on an audio
// device.
Reference Watch(const std::string& script) {
  Reference ref;
  {
    HeadlessHost host;
    test_support::ResetEverything();
    music::player_testing::UseCaptureSink(true);
    ScriptPlayer player(ParseKeyScript(script, "test"));
    std::vector<std::uint32_t> pixels(720u * 400u);
    std::uint64_t frame = 0, pulled = 0;
    auto upTo = [&](std::uint64_t now) {
      // Compares k / 70 s with microseconds by cross-multiplying, so no rounding creeps in. Frame
      // 0 is due at time 0; frame 1 is not yet due at 14285 (999950 < 1000000) but is at 14286
      // (1000020).
      for (; frame * 1000000 <= now * 70; ++frame) {
        Rasterize(CaptureMachine(frame), DotsPerCell::kNine, pixels.data());
        ref.frameHashes.push_back(Hash(pixels.data(), pixels.size() * 4));
      }
      // The sample position is computed from the absolute time, not added up per yield, so
      // rounding never accumulates: 1000 microseconds make 48 sample frames, 1030 make 49.
      const std::uint64_t due = now * 48000 / 1000000;
      if (due > pulled) {
        // Starts as silence and is appended even when no capture route is open, which keeps the
        // position in the samples equal to the time in the show.
        std::vector<float> block((due - pulled) * 2, 0.0f);
        if (music::player_testing::CurrentRoute() == music::player_testing::Route::kCapture)
          music::player_testing::PullHostFrames(block.data(), static_cast<int>(due - pulled));
        ref.samples.insert(ref.samples.end(), block.begin(), block.end());
        pulled = due;
      }
    };
    // What is due is taken before the script acts, so a key pressed at this yield cannot change
    // frames or sound that belong to the time before it.
    host.onYield = [&](HeadlessHost& h) {
      upTo(h.NowMicros());
      player.Step(h);
    };
    // The program may end by throwing ProgramEnded, which is a normal end here; other exceptions
    // go on to the test.
    try {
      driver::RunProgram();
    } catch (const ProgramEnded&) {
    }
    // Catches up on the frames and sound that fell due between the last yield and the end.
    upTo(host.NowMicros());
    test_support::ResetEverything();
  }
  return ref;
}

// Gives each test a scratch folder, named by process id so that test processes running side by
// side do not share one, and a ready key script in it.
class RecordTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::path(OXL_BINARY_DIR) / "record-test" / std::to_string(::getpid());
    std::filesystem::create_directories(dir_);
    // The program runs from the pack folder, so the tests name their own files through dir_ rather
    // than relative to the working directory.
    std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
    keys_ = (dir_ / "short.keys").string();
    std::ofstream(keys_) << kShortShow;
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  // Records the real program with the player's sound and returns the recorder's status. The reset
  // before it keeps an earlier show's state out of this one, and the reset after it cleans up for
  // a following Watch or Record. An empty codec leaves the choice to the recorder.
  int Record(const std::string& name, const std::string& keys, const std::string& codec = "") {
    RecordSettings settings;
    settings.path = (dir_ / name).string();
    settings.keysPath = keys;
    settings.codecName = codec;
    settings.progress = false;
    test_support::ResetEverything();
    const int status =
        RecordShow(driver::RunProgram, music::StopPlayer, settings, test_support::PlayerAudio());
    test_support::ResetEverything();
    return status;
  }
  // Nothing in the folder but the key scripts.
  std::vector<std::string> Written() const {
    // Scripts are recognised by their extension alone, so a test that writes one under another
    // extension would see it counted as a leftover.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() != ".keys") names.push_back(e.path().filename().string());
    return names;
  }
  std::filesystem::path previous_, dir_;
  std::string keys_;
};

// Both codecs here are lossless, so hashes and samples can be compared for exact equality with an
// independent run of the same script.
TEST_F(RecordTest, ALosslessRecordingHoldsEveryFrameAndSampleOfTheShow) {
  ASSERT_EQ(Record("show.mkv", keys_), 0);
  const RecordStats stats = LastRecordStats();
  EXPECT_EQ(stats.programExitCode, 0);
  const Decoded d = Decode((dir_ / "show.mkv").string());
  EXPECT_EQ(d.videoCodec, "ffv1");
  EXPECT_EQ(d.audioCodec, "pcm_f32le");
  EXPECT_EQ(d.width, 720);
  EXPECT_EQ(d.height, 400);
  EXPECT_EQ(d.sampleRate, 48000);
  EXPECT_EQ(d.channels, 2);

  // Every 70 Hz frame of the show's time, in order, none twice.
  ASSERT_EQ(d.frameHashes.size(), stats.frames);
  // The one more is the frame at time 0: a show of 3000000 microseconds has frames 0 to 210, which
  // makes 211.
  EXPECT_EQ(stats.frames, stats.showMicros * 70 / 1000000 + 1);
  for (std::size_t k = 0; k < d.framePts.size(); ++k) ASSERT_EQ(d.framePts[k], std::int64_t(k));
  // Two seconds of title and the menus: a few seconds, not a frame or an hour.
  EXPECT_GT(stats.frames, 3u * 70);
  EXPECT_LT(stats.frames, 10u * 70);

  const Reference ref = Watch(kShortShow);
  EXPECT_EQ(d.frameHashes, ref.frameHashes);
  // The sound: exactly what the player handed its device at those moments,
  // to the end of the last frame.
  ASSERT_GE(d.samples.size(), ref.samples.size());
  // The file's sound fills the last frame's whole duration, while the reference stops at the
  // show's end. For 3 s that is 144685 sample frames against 144000, hence only the common
  // beginning is compared.
  EXPECT_EQ(d.samples.size() / 2, stats.frames * 48000 / 70);
  EXPECT_TRUE(std::equal(ref.samples.begin(), ref.samples.end(), d.samples.begin()));
  // Two silent tracks would also be equal, so the sound must be shown to be there.
  float loudest = 0;
  for (float s : d.samples) loudest = std::max(loudest, std::abs(s));
  EXPECT_GT(loudest, 0.05f) << "the music is missing";
}

// Opus is lossy, so its samples cannot be held against the player's; two recordings are compared
// with each other instead.
TEST_F(RecordTest, TheSameKeysGiveTheSameFramesAndSamples) {
  ASSERT_EQ(Record("a.webm", keys_), 0);
  ASSERT_EQ(Record("b.webm", keys_), 0);
  const Decoded a = Decode((dir_ / "a.webm").string()), b = Decode((dir_ / "b.webm").string());
  EXPECT_EQ(a.videoCodec, "vp9");
  EXPECT_EQ(a.audioCodec, "opus");
  // The statistics are those of the second recording, so this also ties the two lengths together.
  EXPECT_EQ(a.frameHashes.size(), LastRecordStats().frames);
  EXPECT_EQ(a.frameHashes, b.frameHashes);
  EXPECT_EQ(Hash(a.samples.data(), a.samples.size() * 4),
            Hash(b.samples.data(), b.samples.size() * 4));
}

TEST_F(RecordTest, AnAnimatedPngStartsWhereTheScriptBegins) {
  const std::string script = "key Enter\nwait 50ms\nbegin\nwait 1s\nbreak\n";
  const std::string keys = (dir_ / "title.keys").string();
  std::ofstream(keys) << script;
  ASSERT_EQ(Record("title.png", keys), 0);
  const Decoded d = Decode((dir_ / "title.png").string());
  EXPECT_EQ(d.videoCodec, "apng");
  EXPECT_TRUE(d.audioCodec.empty());
  EXPECT_EQ(d.frameHashes.size(), LastRecordStats().frames);
  // A second from the begin step (50 ms into the title), and the little
  // more the title's opening takes before it looks at the break.
  EXPECT_GE(d.frameHashes.size(), 70u);
  EXPECT_LT(d.frameHashes.size(), 90u);
  // The frames are the headless machine's, from the one after the begin on.
  const Reference ref = Watch(script);
  // Must hold before the tail is cut, or its start would lie before the beginning of the
  // reference.
  ASSERT_GE(ref.frameHashes.size(), d.frameHashes.size());
  // Watch keeps the whole run, including what precedes the begin step. Both runs end at the same
  // point, so the frames are lined up from the end.
  const std::vector<std::uint64_t> tail(
      ref.frameHashes.end() - static_cast<std::ptrdiff_t>(d.frameHashes.size()),
      ref.frameHashes.end());
  // Only for the failure message: it tells a single wrong frame from a sequence that is shifted
  // throughout.
  int same = 0;
  for (std::size_t i = 0; i < tail.size(); ++i) same += tail[i] == d.frameHashes[i];
  EXPECT_EQ(d.frameHashes, tail) << same << " of " << tail.size() << " alike, of "
                                 << ref.frameHashes.size();
}

TEST_F(RecordTest, BadSettingsAreOneClearLineAndLeaveNoFile) {
  const std::string badKeys = (dir_ / "bad.keys").string();
  std::ofstream(badKeys) << "key Enter\nkey Sideways\n";
  struct Case {
    std::string name, keys, codec, message;
  } cases[] = {
      {"show.avi", "", "", "must end in .mkv, .webm or .png"},
      {"show.webm", "", "ffv1", "a .webm file holds VP9 only"},
      {"show.mkv", "", "mpeg2", "unknown codec 'mpeg2'"},
      {"show.mkv", badKeys, "", "bad.keys line 2: unknown key 'Sideways'"},
      {"show.mkv", (dir_ / "none.keys").string(), "", "cannot read the key script"},
      {"no/such/folder/show.mkv", "", "", "no such folder"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Record(c.name, c.keys, c.codec), 2) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(Written().empty()) << c.name;
  }
}

// Waits on the host's clock before throwing, so the failure comes after the show has begun and not
// while it is being set up.
void ProgramThatFails() {
  TextMemory[0] = 'x';
  CurrentHost().WaitUntil(2'000'000, false);
  throw std::runtime_error("the disk is full");
}
// Takes the place of music::StopPlayer where no music was started.
void Nothing() {}

// Calls RecordShow directly because it needs its own program and no player sound. A failure during
// the show gives status 1, unlike the 2 for bad settings, and the exception's text must reach the
// error line.
TEST_F(RecordTest, AFailureHalfWayLeavesNoPartialFile) {
  RecordSettings settings;
  settings.path = (dir_ / "show.mkv").string();
  settings.progress = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(RecordShow(ProgramThatFails, Nothing, settings, RecordAudio{}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("recording failed: the disk is full"), std::string::npos) << err;
  EXPECT_TRUE(Written().empty());
}

TEST(RecordOptions, RecordingOptionsGoTogether) {
  struct Case {
    std::vector<const char*> args;
    bool run;
    const char* error;
  } cases[] = {
      {{"oxlview", "--record", "x.mkv", "--keys", "k", "--codec", "ffv1"}, true, ""},
      {{"oxlview", "--keys", "k"}, false, "--keys goes with --record"},
      {{"oxlview", "--codec", "vp9"}, false, "--codec goes with --record"},
      {{"oxlview", "--record", "x.mkv", "--window"}, false, "not with --window"},
      {{"oxlview", "--record"}, false, "needs a value"},
      {{"oxlview", "--fullscreen"}, true, ""},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const driver::CommandLine line =
        driver::ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    // The second argument labels a failing case, so each case needs at least two.
    EXPECT_EQ(line.run, c.run) << c.args[1];
    EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
    if (!c.run) {
      EXPECT_EQ(line.exitStatus, driver::kUsageExit);
    }
  }
  // Fullscreen alone is accepted above; together with recording it must be refused. The unnamed
  // vector lives to the end of this statement, so its pointers stay valid during the call.
  const driver::CommandLine line = driver::ReadCommandLine(
      4, std::vector<char*>{const_cast<char*>("oxlview"), const_cast<char*>("--record"),
                            const_cast<char*>("x.webm"), const_cast<char*>("--fullscreen")}
             .data());
  EXPECT_FALSE(line.run);
}

}  // namespace
