/*
 * Encodes raster frames and stereo sound and interleaves both into one container file. The
 * constructor sets up encoders, streams, buffers and finally the file; WriteFrame and WriteAudio
 * then feed the encoders, whose packets go through Drain to the muxer. Finish has to come last,
 * since it flushes what the encoders still hold and completes the file. Time is kept by two
 * running counts, of frames and of samples, so callers pass no timestamps. FFmpeg errors become
 * exceptions through Check, and State frees the FFmpeg objects on each way out.
 */
#include "platform/record/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// FFmpeg reports failure as a negative code; zero and positive results are successes and pass
// through.
void Check(int code, const std::string& what) {
  if (code < 0) throw std::runtime_error(what + ": " + AvError(code));
}

// Only the tail of s is lowered, so suffix must be given in lower case: "SHOW.MKV" matches ".mkv".
bool EndsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  std::string tail = s.substr(s.size() - suffix.size());
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return tail == suffix;
}

}  // namespace

// The extension is judged first, then the codec against it. "a.webm" without a codec gives VP9;
// "a.webm" with "h264" gives an error. Look at error before codec, because codec holds a value
// even when the pair is refused.
VideoFormat ChooseVideoFormat(const std::string& path, const std::string& codecName) {
  VideoFormat f;
  const bool webm = EndsWith(path, ".webm");
  const bool png = EndsWith(path, ".png") || EndsWith(path, ".apng");
  if (!webm && !png && !EndsWith(path, ".mkv")) {
    f.error = "the recording's name must end in .mkv, .webm or .png";
    return f;
  }
  if (png) {
    f.codec = VideoCodec::kApng;
    if (!codecName.empty() && codecName != "apng") f.error = "a .png file is an animated PNG";
    return f;
  }
  if (codecName.empty()) {
    f.codec = webm ? VideoCodec::kVp9 : VideoCodec::kFfv1;
  } else if (codecName == "ffv1") {
    f.codec = VideoCodec::kFfv1;
  } else if (codecName == "vp9") {
    f.codec = VideoCodec::kVp9;
  } else if (codecName == "h264") {
    f.codec = VideoCodec::kH264;
  } else {
    f.error = "unknown codec '" + codecName + "' (ffv1, vp9, h264 or apng)";
    return f;
  }
  if (webm && f.codec != VideoCodec::kVp9) f.error = "a .webm file holds VP9 only (use .mkv)";
  return f;
}

// Owns the FFmpeg objects, except the two streams, which belong to format and are freed with it.
// The audio members audio and audioStream stay null for an animated PNG.
struct VideoWriter::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* scale = nullptr;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  int width = 0, height = 0;
  // Number of the next frame and of the next sample, used directly as timestamps because the
  // encoder time bases are 1/70 s and 1/48000 s.
  std::int64_t nextFrame = 0;
  std::int64_t nextSample = 0;
  std::vector<float> pendingAudio;  // interleaved, waiting for a whole encoder frame
  int audioFrameSize = 0;
  bool opened = false;
  // FFV1 codes every frame on its own: a frame like the last one codes to the
  // same bytes, so its packet is written again instead of coding it anew.
  bool intraOnly = false;
  // The pixels last handed to the encoder and the packet they gave; both are filled only when
  // intraOnly is set.
  std::vector<std::uint32_t> lastPixels;
  AVPacket* lastPacket = nullptr;

  // Also runs when the VideoWriter constructor throws halfway, so pointers may still be null,
  // which these free functions accept. The file is closed before format goes, as format holds its
  // handle. No trailer is written here.
  ~State() {
    sws_freeContext(scale);
    av_frame_free(&videoFrame);
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    av_packet_free(&lastPacket);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (opened) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Hands what the encoder has ready to the muxer.
  void Drain(AVCodecContext* codec, AVStream* stream) {
    // One frame in may give no packet or several. EAGAIN means the encoder wants more input, EOF
    // that a flush is complete.
    for (;;) {
      const int got = avcodec_receive_packet(codec, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      Check(got, "encoding");
      // The copy is taken before the timestamps are rescaled and before the muxer takes over the
      // packet's contents and leaves it blank.
      if (intraOnly && codec == video) {
        av_packet_unref(lastPacket);
        Check(av_packet_ref(lastPacket, packet), "encoding");
      }
      // The muxer may have replaced the stream's time base when the header was written. With
      // milliseconds, for example, frame 7 at 1/70 s becomes 100.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      Check(av_interleaved_write_frame(format, packet), "writing");
    }
  }

  // A null frame starts the flush, after which this encoder takes no more input. Draining after
  // each send keeps its output from filling up and blocking the next frame.
  void Send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    Check(avcodec_send_frame(codec, frame), "encoding");
    Drain(codec, stream);
  }

  // frames must not exceed audioFrameSize, the capacity audioFrame was allocated with.
  void SendAudioFrame(const float* samples, int frames) {
    // The encoder may still hold a reference to the last buffer; this gives the frame a fresh one
    // in that case, so queued sound is not overwritten.
    Check(av_frame_make_writable(audioFrame), "audio frame");
    audioFrame->nb_samples = frames;
    std::memcpy(audioFrame->data[0], samples,
                sizeof(float) * static_cast<std::size_t>(frames) * kAudioChannels);
    audioFrame->pts = nextSample;
    nextSample += frames;
    Send(audio, audioStream, audioFrame);
  }
};

VideoWriter::VideoWriter(const std::string& path, VideoCodec codec, int width, int height)
    : state_(std::make_unique<State>()) {
  // The encoders' statistics are not for the user: only errors are printed.
  av_log_set_level(AV_LOG_ERROR);
  State& s = *state_;
  s.width = width;
  s.height = height;
  const bool webm = EndsWith(path, ".webm");
  const bool apng = codec == VideoCodec::kApng;
  Check(avformat_alloc_output_context2(&s.format, nullptr,
                                       apng   ? "apng"
                                       : webm ? "webm"
                                              : "matroska",
                                       path.c_str()),
        "container");
  s.format->flags |= AVFMT_FLAG_BITEXACT;  // no library versions or dates in the file

  const char* videoName = codec == VideoCodec::kFfv1   ? "ffv1"
                          : codec == VideoCodec::kVp9  ? "libvpx-vp9"
                          : codec == VideoCodec::kApng ? "apng"
                                                       : "libx264";
  const AVCodec* videoCodec = avcodec_find_encoder_by_name(videoName);
  // FFV1 is paired with uncompressed float samples, the other codecs with Opus. An animated PNG
  // gets no audio encoder, so a missing one does not stop it.
  const AVCodec* audioCodec =
      avcodec_find_encoder_by_name(codec == VideoCodec::kFfv1 ? "pcm_f32le" : "libopus");
  if (!videoCodec || (!audioCodec && !apng))
    throw std::runtime_error(std::string("this FFmpeg has no ") +
                             (videoCodec ? "audio" : videoName) + " encoder");

  s.video = avcodec_alloc_context3(videoCodec);
  s.video->width = width;
  s.video->height = height;
  s.video->time_base = AVRational{1, kVideoFramesPerSecond};
  s.video->framerate = AVRational{kVideoFramesPerSecond, 1};
  s.video->flags |= AV_CODEC_FLAG_BITEXACT;
  AVDictionary* options = nullptr;
  switch (codec) {
    case VideoCodec::kFfv1:
      s.video->pix_fmt = AV_PIX_FMT_BGR0;  // the raster's own words, no conversion
      // Each frame is a key frame. WriteFrame depends on this when it repeats a packet, which must
      // decode without its neighbours.
      s.video->gop_size = 1;
      s.video->thread_count = 8;  // slices: the same bytes for any thread count
      av_dict_set(&options, "slices", "12", 0);
      av_dict_set(&options, "level", "3", 0);
      break;
    case VideoCodec::kVp9:
      s.video->pix_fmt = AV_PIX_FMT_YUV444P;  // no chroma blur on one-dot-wide colour edges
      // A key frame at least every 350 frames, 5 s of show, limits how far a player must decode
      // after a seek.
      s.video->gop_size = kVideoFramesPerSecond * 5;
      s.video->thread_count = 8;
      av_dict_set(&options, "tile-columns", "2", 0);
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "crf", "24", 0);
      // With a bit rate of zero, crf alone sets the quality.
      av_dict_set(&options, "b", "0", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      break;
    case VideoCodec::kApng:
      s.video->pix_fmt = AV_PIX_FMT_RGB24;
      av_dict_set(&options, "pred", "mixed", 0);
      break;
    case VideoCodec::kH264:
      s.video->pix_fmt = AV_PIX_FMT_YUV420P;  // what every player takes
      s.video->gop_size = kVideoFramesPerSecond * 5;
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "crf", "18", 0);
      break;
  }
  // Has to be set before the encoder opens, because that is when it decides to put its headers in
  // extradata instead of the packets.
  if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int videoOpened = avcodec_open2(s.video, videoCodec, &options);
  // Freed before the result is checked, so that a throw does not leak the options left over.
  av_dict_free(&options);
  Check(videoOpened, std::string("video encoder ") + videoName);

  if (!apng) {
    s.audio = avcodec_alloc_context3(audioCodec);
    s.audio->sample_rate = kAudioRateHz;
    s.audio->sample_fmt = AV_SAMPLE_FMT_FLT;
    av_channel_layout_default(&s.audio->ch_layout, kAudioChannels);
    s.audio->time_base = AVRational{1, kAudioRateHz};
    s.audio->flags |= AV_CODEC_FLAG_BITEXACT;
    if (codec != VideoCodec::kFfv1) s.audio->bit_rate = 128000;
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
      s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(s.audio, audioCodec, nullptr), "audio encoder");
    // PCM takes blocks of any length and reports 0; 1024 is then the block size used here.
    s.audioFrameSize = s.audio->frame_size > 0 ? s.audio->frame_size : 1024;
  }
  s.videoStream = avformat_new_stream(s.format, nullptr);
  if (!s.videoStream) throw std::runtime_error("out of memory");
  // Copied only after the encoder has opened, when its extradata is filled in.
  Check(avcodec_parameters_from_context(s.videoStream->codecpar, s.video), "video stream");
  s.videoStream->time_base = s.video->time_base;
  s.videoStream->avg_frame_rate = s.video->framerate;
  if (s.audio) {
    s.audioStream = avformat_new_stream(s.format, nullptr);
    if (!s.audioStream) throw std::runtime_error("out of memory");
    Check(avcodec_parameters_from_context(s.audioStream->codecpar, s.audio), "audio stream");
    s.audioStream->time_base = s.audio->time_base;
  }

  s.videoFrame = av_frame_alloc();
  s.audioFrame = av_frame_alloc();
  s.packet = av_packet_alloc();
  s.lastPacket = av_packet_alloc();
  if (!s.videoFrame || !s.audioFrame || !s.packet || !s.lastPacket)
    throw std::runtime_error("out of memory");
  s.intraOnly = codec == VideoCodec::kFfv1;
  s.videoFrame->format = s.video->pix_fmt;
  s.videoFrame->width = width;
  s.videoFrame->height = height;
  Check(av_frame_get_buffer(s.videoFrame, 0), "video frame");
  if (s.audio) {
    s.audioFrame->format = AV_SAMPLE_FMT_FLT;
    s.audioFrame->sample_rate = kAudioRateHz;
    // Sets how many samples av_frame_get_buffer allocates room for.
    s.audioFrame->nb_samples = s.audioFrameSize;
    Check(av_channel_layout_copy(&s.audioFrame->ch_layout, &s.audio->ch_layout), "audio frame");
    Check(av_frame_get_buffer(s.audioFrame, 0), "audio frame");
  }
  // Without a scaler, as with FFV1, WriteFrame copies the rows as they are.
  if (s.video->pix_fmt != AV_PIX_FMT_BGR0) {
    s.scale =
        sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, s.video->pix_fmt,
                       SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    if (!s.scale) throw std::runtime_error("no colour conversion for this codec");
  }

  // The file is created only now, so an encoder that is absent or refuses its settings leaves
  // nothing on disk.
  Check(avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE), path);
  s.opened = true;
  AVDictionary* muxerOptions = nullptr;
  if (apng) av_dict_set(&muxerOptions, "plays", "0", 0);  // loops for ever
  const int header = avformat_write_header(s.format, &muxerOptions);
  av_dict_free(&muxerOptions);
  Check(header, path);
}

// Defined here because unique_ptr needs the complete State to delete it.
VideoWriter::~VideoWriter() = default;

void VideoWriter::WriteFrame(const std::uint32_t* pixels) {
  State& s = *state_;
  const std::size_t count = static_cast<std::size_t>(s.width) * s.height;
  if (s.intraOnly) {
    // A packet must already have come out and the picture must match dot for dot; a still screen
    // then costs a comparison instead of an encoding.
    if (s.lastPacket->size > 0 && s.lastPixels.size() == count &&
        std::memcmp(s.lastPixels.data(), pixels, count * 4) == 0) {
      Check(av_packet_ref(s.packet, s.lastPacket), "encoding");
      // Repeats use up frame numbers too. If frame 11 repeats frame 10, the encoder sees 10 and
      // then 12, and the file still has all three.
      s.packet->pts = s.packet->dts = s.nextFrame++;
      av_packet_rescale_ts(s.packet, s.video->time_base, s.videoStream->time_base);
      s.packet->stream_index = s.videoStream->index;
      Check(av_interleaved_write_frame(s.format, s.packet), "writing");
      return;
    }
    s.lastPixels.assign(pixels, pixels + count);
  }
  Check(av_frame_make_writable(s.videoFrame), "video frame");
  if (s.scale) {
    const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(pixels)};
    const int strides[1] = {s.width * 4};
    sws_scale(s.scale, planes, strides, 0, s.height, s.videoFrame->data, s.videoFrame->linesize);
  } else {
    // Copied row by row, since linesize may include padding beyond the width * 4 bytes of pixels.
    for (int y = 0; y < s.height; ++y)
      std::memcpy(
          s.videoFrame->data[0] + static_cast<std::ptrdiff_t>(y) * s.videoFrame->linesize[0],
          pixels + static_cast<std::size_t>(y) * s.width, static_cast<std::size_t>(s.width) * 4);
  }
  s.videoFrame->pts = s.nextFrame++;
  s.Send(s.video, s.videoStream, s.videoFrame);
}

void VideoWriter::WriteAudio(const float* samples, int frames) {
  State& s = *state_;
  if (!s.audio) return;
  s.pendingAudio.insert(s.pendingAudio.end(), samples,
                        samples + static_cast<std::size_t>(frames) * kAudioChannels);
  const std::size_t block = static_cast<std::size_t>(s.audioFrameSize) * kAudioChannels;
  std::size_t used = 0;
  // Sizes here count floats, two per stereo sample. With 1024-sample blocks, 1500 pending samples
  // send one block and leave 476 for the next call or Finish.
  while (s.pendingAudio.size() - used >= block) {
    s.SendAudioFrame(s.pendingAudio.data() + used, s.audioFrameSize);
    used += block;
  }
  // Erased once after the loop, because the sends read straight from this buffer.
  s.pendingAudio.erase(s.pendingAudio.begin(),
                       s.pendingAudio.begin() + static_cast<std::ptrdiff_t>(used));
}

// Call it once, after the last frame and sound; the flushed encoders and the closed file accept
// nothing more.
void VideoWriter::Finish() {
  State& s = *state_;
  if (s.audio && !s.pendingAudio.empty()) {
    // The last, shorter block; encoders with a fixed frame size get silence after it.
    const int frames = static_cast<int>(s.pendingAudio.size() / kAudioChannels);
    if (!(s.audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
      s.pendingAudio.resize(static_cast<std::size_t>(s.audioFrameSize) * kAudioChannels, 0.0f);
      s.SendAudioFrame(s.pendingAudio.data(), s.audioFrameSize);
    } else {
      s.SendAudioFrame(s.pendingAudio.data(), frames);
    }
    s.pendingAudio.clear();
  }
  // Both encoders must be empty before the trailer, which also writes out packets the muxer held
  // back for interleaving.
  s.Send(s.video, s.videoStream, nullptr);
  if (s.audio) s.Send(s.audio, s.audioStream, nullptr);
  Check(av_write_trailer(s.format), "finishing the file");
  // Closing writes the last buffered bytes, so a write error can first show up here.
  Check(avio_closep(&s.format->pb), "closing the file");
  s.opened = false;
}

}  // namespace platform
