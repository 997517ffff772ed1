// The recorder: a short show written and decoded back has every 70 Hz frame
// of the headless machine's raster (scaled to square pixels for the sharing
// formats) and the player's sound for the same moments, at the 4:3 aspect;
// the same keys give the same bytes on any number of cores; the script ends
// the recording where it runs out; the show's own status comes back; bad
// settings, failures and outside bytes leave no file and print no raw byte.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/pixdesc.h>
}

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver/options.h"
#include "driver/program.h"
#include "driver/recording_audio.h"
#include "hosts/headless_host.h"
#include "hosts/key_script.h"
#include "hosts/record/recorder.h"
#include "hosts/sharp_scaler.h"
#include "machine/raster.h"
#include "machine/text_memory.h"
#include "music/module_player.h"
#include "music/player_testing.h"
#include "tests/support/reset.h"
#include "tests/support/scratch_folder.h"

using namespace machine;
using namespace hosts;
using namespace hosts::record;

namespace {

// PC Squeaker, two seconds of title, straight to Exit.
constexpr const char* kShortShow = "key Down Enter\nwait 2s\nkey Space\nwait 300ms\nkey Up Enter\n";

std::uint64_t Hash(const void* data, std::size_t bytes, std::uint64_t h = 1469598103934665603ull) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

struct Decoded {
  std::vector<std::uint64_t> frameHashes;  // of 0xFFRRGGBB words
  std::vector<std::int64_t> framePts;      // in 1/70 s
  std::vector<float> samples;              // interleaved stereo, 48 kHz
  int width = 0, height = 0, sampleRate = 0, channels = 0;
  AVRational aspect = {0, 1};  // the container's sample aspect ratio
  std::string videoCodec, audioCodec, pixelFormat;
};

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
    ctx->pkt_timebase = format->streams[i]->time_base;
    avcodec_open2(ctx, codec, nullptr);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      videoIndex = static_cast<int>(i);
      codecs[0] = ctx;
      d.videoCodec = codec->name;
      d.aspect = av_guess_sample_aspect_ratio(format, format->streams[i], nullptr);
      if (const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)))
        d.pixelFormat = name;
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
  auto take = [&](int which) {
    AVCodecContext* ctx = codecs[which];
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (which == 0) {
        d.width = frame->width;
        d.height = frame->height;
        std::uint64_t h = 1469598103934665603ull;
        row.resize(frame->width);
        for (int y = 0; y < frame->height; ++y) {
          const std::uint8_t* line =
              frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
          if (frame->format == AV_PIX_FMT_RGB24) {
            for (int x = 0; x < frame->width; ++x)
              row[x] = 0xFF000000u | line[x * 3] << 16 | line[x * 3 + 1] << 8 | line[x * 3 + 2];
          } else if (frame->format == AV_PIX_FMT_BGR0) {
            std::memcpy(row.data(), line, row.size() * 4);
            for (std::uint32_t& p : row) p |= 0xFF000000u;  // bgr0: the fourth byte is padding
          } else {
            continue;  // planar YUV: below
          }
          h = Hash(row.data(), row.size() * 4, h);
        }
        if (frame->format != AV_PIX_FMT_RGB24 && frame->format != AV_PIX_FMT_BGR0) {
          const AVPixFmtDescriptor* desc =
              av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
          for (int plane = 0; plane < 3; ++plane) {
            const int w =
                plane == 0 ? frame->width : AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w);
            const int rows =
                plane == 0 ? frame->height : AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h);
            for (int y = 0; y < rows; ++y)
              h = Hash(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane],
                       static_cast<std::size_t>(w), h);
          }
        }
        d.frameHashes.push_back(h);
        d.framePts.push_back(av_rescale_q(frame->best_effort_timestamp,
                                          format->streams[videoIndex]->time_base,
                                          AVRational{1, 70}));
      } else {
        const auto* s = reinterpret_cast<const float*>(frame->data[0]);
        if (frame->format == AV_SAMPLE_FMT_FLT) {
          d.samples.insert(d.samples.end(), s, s + frame->nb_samples * 2);
        } else {  // planar float (Opus, AAC)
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
    const int which = packet->stream_index == videoIndex   ? 0
                      : packet->stream_index == audioIndex ? 1
                                                           : -1;
    if (which >= 0 && avcodec_send_packet(codecs[which], packet) == 0) take(which);
    av_packet_unref(packet);
  }
  for (int which = 0; which < 2; ++which) {
    if (!codecs[which]) continue;
    avcodec_send_packet(codecs[which], nullptr);
    take(which);
    avcodec_free_context(&codecs[which]);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return d;
}

// What a kind of file holds, decoded back: its streams, the picture's size
// and the shape of its pixels (the container's sample aspect ratio), the sound.
struct Container {
  const char* videoCodec;
  const char* audioCodec;  // "": no sound
  const char* pixelFormat;
  int width, height;
  AVRational aspect;
  int sampleRate, channels;
};

// Lossless: the raster's dots, each 20/27 as wide as it is high (4:3 on
// screen), or 5/6 of the 640 dots of eight-dot cells; the sharing formats
// square pixels at 4:3, the animated PNG without sound.
constexpr Container kLossless = {"ffv1", "pcm_f32le", "bgr0", 720, 400, {20, 27}, 48000, 2};
constexpr Container kLosslessEightDots = {"ffv1", "pcm_f32le", "bgr0", 640, 400, {5, 6}, 48000, 2};
constexpr Container kMp4 = {"h264", "aac", "yuv420p", 1440, 1080, {1, 1}, 48000, 2};
constexpr Container kAnimatedPng = {"apng", "", "rgb24", 720, 540, {1, 1}, 0, 0};

void ExpectContainer(const Decoded& d, const Container& want) {
  EXPECT_EQ(d.videoCodec, want.videoCodec);
  EXPECT_EQ(d.audioCodec, want.audioCodec);
  EXPECT_EQ(d.pixelFormat, want.pixelFormat);
  EXPECT_EQ(d.width, want.width);
  EXPECT_EQ(d.height, want.height);
  EXPECT_EQ(d.aspect.num, want.aspect.num);
  EXPECT_EQ(d.aspect.den, want.aspect.den);
  EXPECT_EQ(d.sampleRate, want.sampleRate);
  EXPECT_EQ(d.channels, want.channels);
}

// The same show on the headless machine, watched from outside the recorder:
// the machine's state is kept at every yield point; frame k is the state the
// last yield at or before k / 70 s left; the sound is pulled up to each yield.
struct Reference {
  std::vector<std::uint64_t> frameHashes;
  std::vector<float> samples;
};

// `width` x `height`: the frames as the sharp 4:3 scaler draws them (0: the
// raster's own dots).
Reference Watch(const std::string& script, int width = 0, int height = 0) {
  Reference ref;
  std::vector<std::uint32_t> scaled(static_cast<std::size_t>(width) * height);
  {
    HeadlessHost host;
    test_support::ResetEverything();
    music::PlayOffline(true);
    ScriptPlayer player(ParseKeyScript(script, "test"));
    std::vector<std::uint32_t> pixels(720u * 400u);
    std::uint64_t frame = 0, pulled = 0;
    auto upTo = [&](std::uint64_t now) {
      for (; frame * 1000000 <= now * 70; ++frame) {
        Rasterize(CaptureMachine(frame), DotsPerCell::kNine, pixels.data());
        if (width == 0) {
          ref.frameHashes.push_back(Hash(pixels.data(), pixels.size() * 4));
        } else {
          ScaleToWindow(pixels.data(), 720, 400, scaled.data(), width, height);
          ref.frameHashes.push_back(Hash(scaled.data(), scaled.size() * 4));
        }
      }
      const std::uint64_t due = now * 48000 / 1000000;
      if (due > pulled) {
        std::vector<float> block((due - pulled) * 2, 0.0f);
        if (music::player_testing::CurrentRoute() == music::player_testing::Route::kOffline)
          music::PullOffline(block.data(), static_cast<int>(due - pulled));
        ref.samples.insert(ref.samples.end(), block.begin(), block.end());
        pulled = due;
      }
    };
    host.onYield = [&](HeadlessHost& h) {
      upTo(h.NowMicros());
      player.Step(h);
    };
    try {
      driver::RunProgram();
    } catch (const ProgramEnded&) {
    }
    upTo(host.NowMicros());
    test_support::ResetEverything();
  }
  return ref;
}

// The player's sound, and a bound on the show: a recording that runs past
// `limitSeconds` of show is a script that never ends it, and fails.
RecordAudio BoundedAudio(double limitSeconds = 120) {
  RecordAudio audio = driver::PlayerAudio();
  auto pulled = std::make_shared<std::uint64_t>(0);
  const auto pull = audio.pull;
  const auto limit = static_cast<std::uint64_t>(limitSeconds * 48000);
  audio.pull = [pull, pulled, limit](float* out, int frames) {
    *pulled += static_cast<std::uint64_t>(frames);
    if (*pulled > limit) throw std::runtime_error("the show went on past the test's bound");
    return pull(out, frames);
  };
  return audio;
}

class RecordTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::path(OXL_BINARY_DIR) / "record-test" / std::to_string(::getpid());
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
    keys_ = (dir_ / "short.keys").string();
    std::ofstream(keys_) << kShortShow;
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  RecordSettings Settings(const std::string& name, const std::string& keys,
                          const std::string& codec = "") const {
    RecordSettings settings;
    settings.path = (dir_ / name).string();
    settings.keysPath = keys;
    settings.codecName = codec;
    settings.progress = false;
    return settings;
  }
  // The status; the counts in stats_.
  int Record(const RecordSettings& settings, const RecordAudio& audio = BoundedAudio()) {
    test_support::ResetEverything();
    const RecordResult result = RecordShow(driver::RunProgram, music::StopPlayer, settings, audio);
    test_support::ResetEverything();
    stats_ = result.stats;
    return result.status;
  }
  int Record(const std::string& name, const std::string& keys, const std::string& codec = "") {
    return Record(Settings(name, keys, codec));
  }
  // A script of `text` in the test's folder.
  std::string Keys(const std::string& name, const std::string& text) const {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // What the folder holds but the key scripts (hidden files included).
  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() != ".keys") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path previous_, dir_;
  std::string keys_;
  RecordStats stats_;  // the last Record's
};

TEST_F(RecordTest, ALosslessRecordingHoldsEveryFrameAndSampleOfTheShow) {
  ASSERT_EQ(Record("show.mkv", keys_), 0);
  const RecordStats stats = stats_;
  EXPECT_EQ(stats.programExitCode, 0);
  EXPECT_FALSE(stats.ranOut);
  const Decoded d = Decode((dir_ / "show.mkv").string());
  ExpectContainer(d, kLossless);

  // Every 70 Hz frame of the show's time, in order, none twice.
  ASSERT_EQ(d.frameHashes.size(), stats.frames);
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
  EXPECT_EQ(d.samples.size() / 2, stats.frames * 48000 / 70);
  EXPECT_TRUE(std::equal(ref.samples.begin(), ref.samples.end(), d.samples.begin()));
  float loudest = 0;
  for (float s : d.samples) loudest = std::max(loudest, std::abs(s));
  EXPECT_GT(loudest, 0.05f) << "the music is missing";
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether a Matroska file's Tracks element, the first in its head, has the
// CRC-32 its first child states (true when it has none).
bool TracksChecksumHolds(const std::string& bytes) {
  const std::size_t at = bytes.find("\x16\x54\xAE\x6B");
  if (at == std::string::npos || at + 5 > bytes.size()) return false;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::size_t length = 1;
  while (length <= 8 && (byte(at + 4) & (0x80 >> (length - 1))) == 0) ++length;
  std::uint64_t size = byte(at + 4) & (0xFF >> length);
  for (std::size_t i = 1; i < length; ++i) size = size << 8 | byte(at + 4 + i);
  const std::size_t data = at + 4 + length;
  if (data + size > bytes.size()) return false;
  if (byte(data) != 0xBF) return true;
  if (byte(data + 1) != 0x84) return false;
  const std::uint32_t stated = byte(data + 2) | byte(data + 3) << 8 | byte(data + 4) << 16 |
                               static_cast<std::uint32_t>(byte(data + 5)) << 24;
  const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data()) + data + 6;
  return (av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, from, size - 6) ^ UINT32_MAX) ==
         stated;
}

TEST_F(RecordTest, TheSameKeysGiveTheSameFileOnOneCoreOrMany) {
  // Frames are coded side by side on as many cores as there are; the bytes
  // must not depend on how many, nor on how the threads happened to run.
  // VP9 and H.264 cross segments in this show.
  struct Case {
    const char* name;
    const char* codec;
    const char *video, *audio;
  } cases[] = {{"show.mkv", "", "ffv1", "pcm_f32le"},
               {"show.webm", "", "vp9", "opus"},
               {"h264.mkv", "h264", "h264", "opus"}};
  for (const Case& c : cases) {
    std::vector<std::string> files;
    std::string first;
    for (const int threads : {1, 5, 1}) {
      RecordSettings settings = Settings(std::to_string(files.size()) + c.name, keys_, c.codec);
      settings.threads = threads;
      ASSERT_EQ(Record(settings), 0);
      files.push_back(FileBytes(settings.path));
      if (first.empty()) first = settings.path;
    }
    EXPECT_GT(files[0].size(), 10000u);
    for (std::size_t i = 1; i < files.size(); ++i) {
      EXPECT_TRUE(files[i] == files[0])
          << c.name << ": " << files[0].size() << " and " << files[i].size() << " bytes";
    }
    // What the file holds: its codecs, every frame the show made, and the
    // dots 20/27 as wide as high (the .webm's display size 4:3 exactly, its
    // checksum right).
    const Decoded d = Decode(first);
    EXPECT_EQ(d.videoCodec, c.video) << c.name;
    EXPECT_EQ(d.audioCodec, c.audio) << c.name;
    EXPECT_EQ(d.frameHashes.size(), stats_.frames) << c.name;
    EXPECT_EQ(d.aspect.num, 20) << c.name;
    EXPECT_EQ(d.aspect.den, 27) << c.name;
    EXPECT_TRUE(TracksChecksumHolds(files[0])) << c.name;
  }
}

TEST_F(RecordTest, EightDotCellsKeepTheirOwnAspect) {
  // The .webm's display size too: 640x480, not 720x540.
  for (const char* name : {"narrow.mkv", "narrow.webm"}) {
    RecordSettings settings = Settings(name, Keys("title.keys", "key Enter\nwait 200ms\n"));
    settings.dots = DotsPerCell::kEight;
    ASSERT_EQ(Record(settings), 0) << name;
    const Decoded d = Decode(settings.path);
    if (std::string(name) == "narrow.mkv") ExpectContainer(d, kLosslessEightDots);
    EXPECT_EQ(d.width, 640) << name;
    EXPECT_EQ(d.aspect.num, 5) << name;
    EXPECT_EQ(d.aspect.den, 6) << name;
  }
}

// The top-level boxes of an MP4 file, in order.
std::vector<std::string> Mp4Boxes(const std::string& bytes) {
  std::vector<std::string> boxes;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    std::uint64_t size = std::uint64_t{byte(0)} << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    boxes.push_back(bytes.substr(at + 4, 4));
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | byte(i);
    }
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

TEST_F(RecordTest, AnMp4IsSquarePixelsAtFourToThreeWithItsIndexFirst) {
  ASSERT_EQ(Record("show.mp4", keys_), 0);
  const RecordStats stats = stats_;
  const Decoded d = Decode((dir_ / "show.mp4").string());
  ExpectContainer(d, kMp4);
  EXPECT_EQ(d.frameHashes.size(), stats.frames);
  for (std::size_t k = 0; k < d.framePts.size(); ++k) ASSERT_EQ(d.framePts[k], std::int64_t(k));
  // AAC is lossy and starts with its priming: the music is there, as long as the show.
  EXPECT_NEAR(static_cast<double>(d.samples.size()) / 2, stats.frames * 48000.0 / 70, 2048);
  float loudest = 0;
  for (float s : d.samples) loudest = std::max(loudest, std::abs(s));
  EXPECT_GT(loudest, 0.05f) << "the music is missing";
  // +faststart: the index before the media, read back through our own descriptor.
  const std::vector<std::string> boxes = Mp4Boxes(FileBytes(dir_ / "show.mp4"));
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);
}

TEST_F(RecordTest, AnAnimatedPngIsSquarePixelsAndStartsWhereTheScriptBegins) {
  const std::string script = "key Enter\nwait 50ms\nbegin\nwait 1s\nbreak\n";
  const std::string keys = Keys("title.keys", script);
  // The script's break ends the show: its status, the file written.
  ASSERT_EQ(Record("title.png", keys), 255);
  const Decoded d = Decode((dir_ / "title.png").string());
  ExpectContainer(d, kAnimatedPng);
  EXPECT_EQ(d.frameHashes.size(), stats_.frames);
  // A second from the begin step (50 ms into the title), and the little
  // more the title's opening takes before it looks at the break.
  EXPECT_GE(d.frameHashes.size(), 70u);
  EXPECT_LT(d.frameHashes.size(), 90u);
  // The frames are the headless machine's through the window's scaler, from
  // the one after the begin on.
  const Reference ref = Watch(script, 720, 540);
  ASSERT_GE(ref.frameHashes.size(), d.frameHashes.size());
  const std::vector<std::uint64_t> tail(
      ref.frameHashes.end() - static_cast<std::ptrdiff_t>(d.frameHashes.size()),
      ref.frameHashes.end());
  int same = 0;
  for (std::size_t i = 0; i < tail.size(); ++i) same += tail[i] == d.frameHashes[i];
  EXPECT_EQ(d.frameHashes, tail) << same << " of " << tail.size() << " alike, of "
                                 << ref.frameHashes.size();
}

// From a begin step the sound starts exactly where the first frame kept
// starts: the music already playing, sample for sample the player's from
// that frame's time on, and both tracks as long.
TEST_F(RecordTest, FromABeginStepTheSoundStartsWithTheFirstFrameKept) {
  const std::string script =
      "key Down Enter\nwait 1s\nbegin\nwait 1s\nkey Space\nwait 300ms\nkey Up Enter\n";
  ASSERT_EQ(Record("begun.mkv", Keys("begun.keys", script)), 0);
  const RecordStats stats = stats_;
  const Decoded d = Decode((dir_ / "begun.mkv").string());
  ASSERT_EQ(d.frameHashes.size(), stats.frames);
  const Reference ref = Watch(script);
  ASSERT_GT(ref.frameHashes.size(), d.frameHashes.size());
  const std::size_t first = ref.frameHashes.size() - d.frameHashes.size();
  EXPECT_GE(first, 70u) << "a second of title at least before the begin step";
  EXPECT_TRUE(std::equal(d.frameHashes.begin(), d.frameHashes.end(),
                         ref.frameHashes.begin() + static_cast<std::ptrdiff_t>(first)));
  const std::size_t firstSample = first * 48000 / 70;
  EXPECT_EQ(d.samples.size() / 2, ref.frameHashes.size() * 48000 / 70 - firstSample);
  ASSERT_GT(ref.samples.size() / 2, firstSample + 48000);
  const std::size_t compared = std::min(d.samples.size(), ref.samples.size() - 2 * firstSample);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < compared; ++i) {
    differing += d.samples[i] != ref.samples[2 * firstSample + i];
  }
  EXPECT_EQ(differing, 0u) << "of " << compared << " sample values";
  float loudest = 0;
  for (std::size_t i = 0; i < 4800; ++i) loudest = std::max(loudest, std::abs(d.samples[i]));
  EXPECT_GT(loudest, 0.05f) << "the music plays from the first frame kept";
}

TEST_F(RecordTest, TheRecordingEndsWhereTheScriptRunsOut) {
  struct Case {
    const char* script;
    const char* line;  // the stderr line
    double minSeconds, maxSeconds;
  } cases[] = {
      // Out in the title, which polls the keyboard and never waits for it.
      {"key Enter\n", "ran out after line 1", 0.0, 3.0},
      // Space comes at the title's next poll, 0.2 s after the Enter; out at
      // the file menu.
      {"key Enter\nkey Space\n", "ran out after line 2", 0.2, 6.0},
      // A last wait is kept whole, and no more.
      {"key Enter\nwait 3s\n# the end\n", "ran out after line 2", 3.0, 4.0},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const int status = Record("out.mkv", Keys("out.keys", c.script));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << c.script << err;
    const RecordStats stats = stats_;
    EXPECT_TRUE(stats.ranOut) << c.script;
    EXPECT_NE(err.find(c.line), std::string::npos) << c.script << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    const double seconds = static_cast<double>(stats.showMicros) / 1e6;
    EXPECT_GE(seconds, c.minSeconds) << c.script;
    EXPECT_LE(seconds, c.maxSeconds) << c.script;
    // The file holds the show so far, every frame of it.
    EXPECT_EQ(Decode((dir_ / "out.mkv").string()).frameHashes.size(), stats.frames) << c.script;
  }
  // The last wait's end, to the frame.
  const RecordStats stats = stats_;
  EXPECT_EQ(stats.frames, stats.showMicros * 70 / 1000000 + 1);
}

TEST_F(RecordTest, ARecordingOfNoFrameIsRefusedAndTheEarlierFileKept) {
  // The script ends at its begin, or a frame after it: no file, then one
  // frame (or two: where the wait's end falls) that plays.
  struct Case {
    const char* tail;
    int status;
  } cases[] = {{"begin\n", 2}, {"begin\nwait 15ms\n", 0}};
  for (const char* name : {"show.mkv", "show.webm", "show.mp4", "show.png"}) {
    for (const Case& c : cases) {
      const std::string path = (dir_ / name).string();
      std::ofstream(path) << "an earlier recording";
      testing::internal::CaptureStderr();
      const int status =
          Record(name, Keys("none.keys", std::string("key Enter\nwait 500ms\n") + c.tail));
      const std::string err = testing::internal::GetCapturedStderr();
      ASSERT_EQ(status, c.status) << name << " " << c.tail << err;
      EXPECT_EQ(Written(), std::vector<std::string>{name}) << name << " " << c.tail;
      if (status == 2) {
        EXPECT_EQ(FileBytes(path), "an earlier recording") << name;
        EXPECT_NE(err.find(std::string(name) +
                           ": the key script ends before the video's first frame; no file written"),
                  std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      } else {
        const std::uint64_t frames = stats_.frames;
        EXPECT_GE(frames, 1u) << name;
        EXPECT_LE(frames, 2u) << name;
        EXPECT_EQ(Decode(path).frameHashes.size(), frames) << name;
      }
      std::filesystem::remove(path);
    }
  }
}

TEST_F(RecordTest, AShotIsPassedOverWhereverItStands) {
  // A recording takes no pictures: a shot changes nothing, even in the
  // title, which only polls the keyboard; the last wait starts as the Space
  // is taken.
  const std::string plain = "key Enter\nwait 1s\nkey Space\nwait 1s\n";
  ASSERT_EQ(Record("plain.mkv", Keys("plain.keys", plain)), 0);
  const RecordStats want = stats_;
  EXPECT_GT(want.showMicros, 2'000'000u);
  EXPECT_LT(want.showMicros, 2'200'000u);
  for (const char* script : {"shot a\nkey Enter\nwait 1s\nkey Space\nwait 1s\n",
                             "key Enter\nshot a\nwait 1s\nkey Space\nwait 1s\n",
                             "key Enter\nwait 1s\nshot a\nkey Space\nwait 1s\n",
                             "key Enter\nwait 1s\nkey Space\nshot a\nwait 1s\n",
                             "key Enter\nwait 1s\nkey Space\nwait 1s\nshot a\n"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Record("shot.mkv", Keys("shot.keys", script)), 0) << script;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(stats_.showMicros, want.showMicros) << script;
    EXPECT_EQ(stats_.frames, want.frames) << script;
  }
}

TEST_F(RecordTest, ASignalAtTheFilesCloseOrRenameAgreesWithTheStatus) {
  // Until the rename the new file is unfinished: it goes, the earlier one
  // stays, 128+N and a line. From the rename on it is done: the status is
  // the show's and a line says the signal came late.
  struct Case {
    const char* step;
    int status;
    const char* line;
    bool written;
  } cases[] = {
      {"close", 128 + SIGTERM, "oxlview: recording stopped by a signal; no file written", false},
      {"rename", 0, "came once ", true},
  };
  const std::filesystem::path err = dir_.parent_path() / (std::to_string(::getpid()) + ".err");
  for (const Case& c : cases) {
    RecordSettings settings = Settings("show.mkv", Keys("one.keys", "key Enter\n"));
    std::ofstream(settings.path) << "an earlier recording";
    settings.onFileStep = [&](std::string_view step) {
      if (step == c.step) ::raise(SIGTERM);  // in the forked child, which runs it
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, STDERR_FILENO);
      ::_exit(Record(settings));
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    const std::string said = FileBytes(err);
    EXPECT_EQ(status, c.status) << c.step << ": " << said;
    EXPECT_NE(said.find(c.line), std::string::npos) << c.step << ": " << said;
    EXPECT_EQ(Written(), std::vector<std::string>{"show.mkv"}) << c.step;
    if (c.written) {
      EXPECT_GT(Decode(settings.path).frameHashes.size(), 0u) << c.step;
    } else {
      EXPECT_EQ(FileBytes(settings.path), "an earlier recording") << c.step;
    }
  }
  std::filesystem::remove(err);
}

TEST_F(RecordTest, TheShowsOwnStatusComesBackWithTheFileWritten) {
  // Without the pack's texts the file menu's first item is run-time error 2.
  const std::filesystem::path empty = dir_ / "empty";
  std::filesystem::create_directory(empty);
  std::filesystem::current_path(empty);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status =
      Record("texts.mkv", Keys("texts.keys", "key Enter\nwait 1s\nkey Space Enter\n"));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("Runtime error 002"), std::string::npos) << out;
  EXPECT_NE(err.find("oxlview: OXL-0893.NFO: No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(stats_.programExitCode, 2);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "texts.mkv"));
  EXPECT_EQ(Decode((dir_ / "texts.mkv").string()).frameHashes.size(), stats_.frames);
}

TEST_F(RecordTest, BadSettingsAreOneClearLineAndLeaveNoFile) {
  const std::string badKeys = Keys("bad.keys", "key Enter\nkey Sideways\n");
  const std::string hostile = Keys("hostile.keys", "\x1b]0;PWNED\a\x1b[2J\n");
  const std::string big = Keys("big.keys", std::string(kMaxKeyScriptBytes + 1, '#'));
  std::filesystem::create_directory(dir_ / "folder.keys");
  struct Case {
    std::string name, keys, codec;
    int status;
    std::string message;
  } cases[] = {
      {"show.avi", "", "", 2, "must end in .mkv, .webm, .mp4 or .png"},
      {"show.webm", "", "ffv1", 2, "a .webm file holds VP9 only"},
      {"show.mp4", "", "vp9", 2, "a .mp4 file holds H.264 only"},
      {"show.mkv", "", "mpeg2", 2, "unknown codec 'mpeg2'"},
      {"show.mkv", "", "apng", 2, "show.mkv: an animated PNG is a .png file"},
      {"\x1b[2J.avi", "", "", 2, "\\x1b[2J.avi: the recording's name"},
      {"show.mkv", badKeys, "", 2, "bad.keys line 2: unknown key 'Sideways'"},
      {"show.mkv", hostile, "", 2, "line 1: unknown step '\\x1b]0;PWNED\\x07\\x1b[2J'"},
      {"show.mkv", (dir_ / "none.keys").string(), "", 2, "cannot read the key script"},
      {"show.mkv", (dir_ / "folder.keys").string(), "", 2, "the key script is a folder"},
      {"show.mkv", "/dev/zero", "", 2, "/dev/zero: a key script cannot be a device"},
      {"show.mkv", big, "", 2, "big.keys: the key script is larger than 1 MiB"},
      {"no/such/folder/show.mkv", "", "", 73, "no such folder"},
      {"folder.keys", "", "", 2, "must end in"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Record(c.name, c.keys, c.codec), c.status) << c.name << " " << c.keys;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
    EXPECT_EQ(Written(), std::vector<std::string>{}) << c.name;
  }
}

void ProgramThatFails() {
  TextMemory[0] = 'x';
  CurrentHost().WaitUntil(2'000'000, false);
  throw std::runtime_error("the disk is full");
}
void Nothing() {}

TEST_F(RecordTest, AFailureHalfWayLeavesNoPartialFileAndKeepsTheEarlierOne) {
  RecordSettings settings = Settings("show.mkv", "");
  std::ofstream(settings.path) << "an earlier recording";
  testing::internal::CaptureStderr();
  EXPECT_EQ(RecordShow(ProgramThatFails, Nothing, settings, RecordAudio{}).status,
            kRecordingFailedExit);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("recording failed: the disk is full; no file written"), std::string::npos)
      << err;
  EXPECT_EQ(Written(), std::vector<std::string>{"show.mkv"});
  EXPECT_EQ(FileBytes(settings.path), "an earlier recording");
}

// Ten waits of 0.1 s: the sound is pulled at each.
void ProgramThatWaits() {
  for (std::uint64_t i = 1; i <= 10; ++i) CurrentHost().WaitUntil(i * 100'000, false);
}

TEST_F(RecordTest, WhatThePullDidNotRenderIsSilence) {
  // A pull that renders half of what is asked and leaves the rest, written
  // over, to the recorder.
  std::uint64_t rendered = 0;
  RecordAudio audio;
  audio.playing = [] { return true; };
  audio.pull = [&](float* out, int frames) {
    std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * 2, 0.25f);
    rendered += static_cast<std::uint64_t>(frames / 2);
    return frames / 2;
  };
  const RecordResult result =
      RecordShow(ProgramThatWaits, Nothing, Settings("half.mkv", ""), audio);
  ASSERT_EQ(result.status, 0);
  const Decoded d = Decode((dir_ / "half.mkv").string());
  ASSERT_EQ(d.samples.size(), result.stats.audioFrames * 2);
  EXPECT_GT(rendered, 20000u);  // half of about a second
  EXPECT_EQ(static_cast<std::uint64_t>(std::count(d.samples.begin(), d.samples.end(), 0.25f)),
            rendered * 2);
  EXPECT_EQ(static_cast<std::uint64_t>(std::count(d.samples.begin(), d.samples.end(), 0.0f)),
            d.samples.size() - rendered * 2);
}

TEST_F(RecordTest, ALinkWhereTheUnfinishedFileWasNamedIsLeftAlone) {
  // The unfinished file once had a fixed name; a link put there by someone
  // else was followed and the video written into its target. The target's
  // own name as a link is replaced, not written through.
  const std::filesystem::path victim = dir_ / "victim.txt";
  std::ofstream(victim) << "a user's file";
  std::filesystem::create_symlink(victim, dir_ / ".t.mkv.partial.mkv");
  std::filesystem::create_symlink(victim, dir_ / "u.mkv");
  ASSERT_EQ(Record("t.mkv", Keys("t.keys", "key Enter\n")), 0);
  ASSERT_EQ(Record("u.mkv", Keys("t.keys", "key Enter\n")), 0);
  EXPECT_EQ(FileBytes(victim), "a user's file");
  EXPECT_FALSE(std::filesystem::is_symlink(dir_ / "u.mkv"));
  EXPECT_EQ(Decode((dir_ / "t.mkv").string()).videoCodec, "ffv1");
  EXPECT_EQ(Decode((dir_ / "u.mkv").string()).videoCodec, "ffv1");
  EXPECT_EQ(Written(),
            (std::vector<std::string>{".t.mkv.partial.mkv", "t.mkv", "u.mkv", "victim.txt"}));
}

TEST_F(RecordTest, PartialsThatNoLiveRecorderHoldsAreRemovedOthersKept) {
  // What SIGKILL left goes; a partial another recorder holds locked, a link
  // of a partial's name, a partial of another name and files that only look
  // like partials stay.
  std::ofstream(dir_ / "victim.txt") << "someone's file";
  const std::vector<std::string> stale = {".t.mkv.abcd1234.partial", ".t.mkv.00000000.partial"};
  const std::vector<std::string> kept = {".t.mkv.held5678.partial", ".t.mkv.link0000.partial",
                                         ".u.mkv.abcd1234.partial", ".t.mkv.abcd123.partial",
                                         ".t.mkv.ABCD1234.partial", "t.mkv.abcd1234.partial",
                                         ".t.mkv.abcd1234.partia1", ".t.mkvXabcd1234.partial",
                                         ".t.mkv.fifo0000.partial", "victim.txt"};
  for (const std::string& name : stale) std::ofstream(dir_ / name) << "left by SIGKILL";
  for (const std::string& name : kept)
    if (name.find("link") == std::string::npos && name.find("fifo") == std::string::npos &&
        name != "victim.txt")
      std::ofstream(dir_ / name) << "not stale";
  // Only a file is ever a partial of ours: a FIFO of the name is someone's.
  ASSERT_EQ(::mkfifo((dir_ / ".t.mkv.fifo0000.partial").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir_ / "victim.txt", dir_ / ".t.mkv.link0000.partial");
  const int held = ::open((dir_ / ".t.mkv.held5678.partial").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as a live recorder holds it
  testing::internal::CaptureStderr();
  ASSERT_EQ(Record("t.mkv", Keys("t.keys", "key Enter\n")), 0);
  testing::internal::GetCapturedStderr();
  ::close(held);
  std::vector<std::string> want = kept;
  want.push_back("t.mkv");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Written(), want);
  EXPECT_EQ(FileBytes(dir_ / "victim.txt"), "someone's file");
  // Once its recorder is gone, the held one is stale too.
  testing::internal::CaptureStderr();
  ASSERT_EQ(Record("t.mkv", Keys("t.keys", "key Enter\n")), 0);
  testing::internal::GetCapturedStderr();
  want.erase(std::find(want.begin(), want.end(), ".t.mkv.held5678.partial"));
  EXPECT_EQ(Written(), want);
}

// A script through a pipe is read once: the recording is the one its file
// gives, not the empty script a second read would find.
TEST_F(RecordTest, AScriptFromAPipeOrStandardInputIsTheWholeScript) {
  const std::string script = "key Enter\nwait 2s\nkey Space\n";
  ASSERT_EQ(Record("file.mkv", Keys("file.keys", script)), 0);
  const std::uint64_t fromFile = stats_.frames;
  EXPECT_GT(fromFile, 2u * 70);

  for (const bool standardInput : {false, true}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      EXPECT_EQ(::write(fds[1], script.data(), script.size()), ssize_t(script.size()));
      ::close(fds[1]);
    });
    const int savedStdin = ::dup(STDIN_FILENO);
    if (standardInput) ::dup2(fds[0], STDIN_FILENO);
    const std::string path = standardInput ? "-" : "/dev/fd/" + std::to_string(fds[0]);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Record("pipe.mkv", path), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    writer.join();
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    ::close(fds[0]);
    EXPECT_EQ(stats_.frames, fromFile) << path;
    if (standardInput) {
      EXPECT_NE(err.find("standard input ran out"), std::string::npos) << err;
    }
  }
}

TEST(KeyScriptFiles, WhatIsReadAndWhatIsRefused) {
  const test_support::ScratchFolder folder("keys");
  const std::string dir = folder.path().string();
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO: its open waits for the writer, then it reads as a file does.
  std::thread writer([&] { std::ofstream(fifo) << "key Enter\nwait 1s\n"; });
  EXPECT_EQ(ReadKeyScript(fifo).size(), 2u);
  writer.join();

  // A socket as standard input.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(::write(pair[1], "key Esc\n", 8), 8);
  ::close(pair[1]);
  const int savedStdin = ::dup(STDIN_FILENO);
  ::dup2(pair[0], STDIN_FILENO);
  std::vector<ScriptStep> steps;
  EXPECT_NO_THROW(steps = ReadKeyScript("-"));
  EXPECT_EQ(steps.size(), 1u);
  // A terminal as standard input: no one is going to type a script there.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::dup2(slave, STDIN_FILENO);
  try {
    ReadKeyScript("-");
    ADD_FAILURE() << "a terminal was read";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("standard input: a terminal"), std::string::npos)
        << e.what();
  }
  ::dup2(savedStdin, STDIN_FILENO);
  ::close(savedStdin);
  ::close(pair[0]);
  ::close(master);
  ::close(slave);
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/tty"}) {
    try {
      ReadKeyScript(device);
      ADD_FAILURE() << device << " was read";
    } catch (const ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find("a key script cannot be a device"), std::string::npos)
          << e.what();
    }
  }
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
      {{"oxlview", "--record", ""}, false, "--record needs a file name"},
      {{"oxlview", "--fullscreen"}, true, ""},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    const driver::CommandLine line =
        driver::ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.run, c.run) << c.args[1];
    EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
    if (!c.run) {
      EXPECT_EQ(line.exitStatus, driver::kUsageExit);
    }
  }
  const driver::CommandLine line = driver::ReadCommandLine(
      4, std::vector<char*>{const_cast<char*>("oxlview"), const_cast<char*>("--record"),
                            const_cast<char*>("x.webm"), const_cast<char*>("--fullscreen")}
             .data());
  EXPECT_FALSE(line.run);
}

}  // namespace
