// A video file of the machine's 70 Hz frames and 48 kHz stereo sound, written
// with FFmpeg's libraries:
//
//   ffv1   lossless RGB video, the sound as 32-bit float PCM: an archive that
//          holds every dot and every sample exactly (.mkv only)
//   vp9    VP9 video and Opus sound (.webm or .mkv)
//   h264   H.264 video: in .mkv the raster's dots with Opus, in .mp4 square
//          pixels at 4:3 (1440x1080) in 4:2:0 with AAC, for sharing sites
//   apng   an animated PNG without sound, square pixels at 4:3 (720x540),
//          for a web page (.png or .apng)
//
// The archive formats keep the raster's 720x400 (or 640x400) dots and say
// how wide a dot is (the sample aspect 20:27, or 5:6 for 8-dot cells), so a
// player shows the 4:3 picture the monitor did; the sharing formats are
// scaled to square pixels with the window's sharp scaler, since sharing
// sites ignore aspect flags.
//
// The work runs on several cores, frames overlapping: while the show makes
// the next frames, others are rastered, scaled and converted side by side,
// FFV1 frames are coded side by side (each on its own), and one thread feeds
// the encoder of an inter-frame codec and the file in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/raster.h"

namespace hosts::record {

enum class VideoCodec { kFfv1, kVp9, kH264, kApng };
enum class Container { kMatroska, kWebm, kMp4, kApng };

// What can be written to a file of this name with this codec (empty: the
// codec the extension implies); an error message otherwise.
struct VideoFormat {
  VideoCodec codec = VideoCodec::kFfv1;
  Container container = Container::kMatroska;
  std::string error;  // non-empty: this cannot be written
};
VideoFormat ChooseVideoFormat(const std::string& path, const std::string& codecName);

// The picture a format keeps: its size and the shape of one of its pixels.
struct VideoPicture {
  int width = 0, height = 0;
  int aspectNum = 1, aspectDen = 1;  // the sample aspect ratio
};
VideoPicture PictureFor(const VideoFormat& format, machine::DotsPerCell dots);

// The VGA refreshed at 25.175 MHz / (800 x 449) = 70.086 Hz; the files say 70
// frames a second, so a minute of show is a minute of video.
inline constexpr int kVideoFramesPerSecond = 70;
inline constexpr int kAudioRateHz = 48000;
inline constexpr int kAudioChannels = 2;

class VideoWriter {
 public:
  // Writes into `fd` (open for reading and writing, empty; never closed
  // here): nothing is opened by name. `threads` is how many cores to use.
  // Throws std::runtime_error.
  VideoWriter(int fd, const VideoFormat& format, machine::DotsPerCell dots, int threads);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // The machine as it showed for the next 1/70 s; it is rastered later.
  void WriteFrame(const machine::RasterInput& machine);
  // Interleaved stereo samples at 48 kHz, continuing the sound track (an
  // animated PNG has none: they are dropped).
  void WriteAudio(const float* samples, int frames);
  // Flushes the encoders and writes the file's index; throws on failure.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hosts::record
