// A video file of raster frames at 70 Hz and 48 kHz stereo sound, written with
// FFmpeg's libraries: Matroska (.mkv) or WebM (.webm).
//
//   ffv1   lossless RGB video, the sound as 32-bit float PCM: an archive that
//          holds every dot and every sample exactly (.mkv only)
//   vp9    VP9 video and Opus sound, for sharing (.webm or .mkv)
//   h264   H.264 video and Opus sound, for sharing (.mkv only)
//   apng   an animated PNG without sound, for a web page (.png or .apng)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

enum class VideoCodec { kFfv1, kVp9, kH264, kApng };

// What can be written to a file of this name with this codec (empty: the
// codec the extension implies); an error message otherwise.
struct VideoFormat {
  VideoCodec codec = VideoCodec::kFfv1;
  std::string error;  // non-empty: this cannot be written
};
VideoFormat ChooseVideoFormat(const std::string& path, const std::string& codecName);

inline constexpr int kVideoFramesPerSecond = 70;
inline constexpr int kAudioRateHz = 48000;
inline constexpr int kAudioChannels = 2;

class VideoWriter {
 public:
  // Opens `path` for frames of width x height; throws std::runtime_error.
  VideoWriter(const std::string& path, VideoCodec codec, int width, int height);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // One frame, 0xFFRRGGBB pixels, row-major; the next 1/70 s.
  void WriteFrame(const std::uint32_t* pixels);
  // Interleaved stereo samples at 48 kHz, continuing the sound track (an
  // animated PNG has none: they are dropped).
  void WriteAudio(const float* samples, int frames);
  // Flushes the encoders and writes the file's index; throws on failure.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
