#include "hosts/record/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <malloc.h>  // malloc_trim
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hosts/record/webm_display.h"
#include "hosts/record/yuv420.h"
#include "hosts/sharp_scaler.h"

namespace hosts::record {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

void Check(int code, const std::string& what) {
  if (code < 0) throw std::runtime_error(what + ": " + AvError(code));
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  std::string tail = s.substr(s.size() - suffix.size());
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return tail == suffix;
}

// --- The file, through our own descriptor -----------------------------------
// FFmpeg writes (and, for the MP4's index moved to the front, reads back)
// through these callbacks only: the file is never opened by name, so no
// link put in its place can redirect it.

struct FileCursor {
  int fd = -1;
  std::int64_t position = 0;
};

int ReadFile(void* opaque, std::uint8_t* buffer, int size) {
  auto* file = static_cast<FileCursor*>(opaque);
  for (;;) {
    const ssize_t got = ::pread(file->fd, buffer, static_cast<std::size_t>(size), file->position);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    file->position += got;
    return static_cast<int>(got);
  }
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int WriteFile(void* opaque, const std::uint8_t* buffer, int size) {
#else
int WriteFile(void* opaque, std::uint8_t* buffer, int size) {
#endif
  auto* file = static_cast<FileCursor*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t put =
        ::pwrite(file->fd, buffer + done, static_cast<std::size_t>(size - done), file->position);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return AVERROR(errno);
    done += static_cast<int>(put);
    file->position += put;
  }
  return done;
}

std::int64_t SeekFile(void* opaque, std::int64_t offset, int whence) {
  auto* file = static_cast<FileCursor*>(opaque);
  struct stat info = {};
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      if (::fstat(file->fd, &info) != 0) return AVERROR(errno);
      return info.st_size;
    case SEEK_SET:
      file->position = offset;
      return file->position;
    case SEEK_CUR:
      file->position += offset;
      return file->position;
    case SEEK_END:
      if (::fstat(file->fd, &info) != 0) return AVERROR(errno);
      file->position = info.st_size + offset;
      return file->position;
    default:
      return AVERROR(EINVAL);
  }
}

constexpr int kIoBufferBytes = 1 << 16;

AVIOContext* OpenFileContext(int fd, bool write) {
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  auto* cursor = new FileCursor{fd, 0};
  AVIOContext* io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, write ? 1 : 0, cursor,
                                                &ReadFile, write ? &WriteFile : nullptr, &SeekFile)
                           : nullptr;
  if (!io) {
    av_free(buffer);
    delete cursor;
  }
  return io;
}

void CloseFileContext(AVIOContext** io) {
  if (!*io) return;
  avio_flush(*io);
  delete static_cast<FileCursor*>((*io)->opaque);
  av_freep(&(*io)->buffer);
  avio_context_free(io);
}

// A muxer that reads its file back (the MP4's +faststart) gets our own
// descriptor again, whatever name it asks for; nothing else is opened.
int OpenAgain(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) {
  if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
  const auto* own = static_cast<const FileCursor*>(s->opaque);
  *pb = OpenFileContext(own->fd, false);
  return *pb ? 0 : AVERROR(ENOMEM);
}

#if LIBAVFORMAT_VERSION_MAJOR >= 60
int CloseAgain(AVFormatContext*, AVIOContext* pb) {
  CloseFileContext(&pb);
  return 0;
}
#else
void CloseAgain(AVFormatContext*, AVIOContext* pb) {
  CloseFileContext(&pb);
}
#endif

}  // namespace

VideoFormat ChooseVideoFormat(const std::string& path, const std::string& codecName) {
  VideoFormat f;
  const bool webm = EndsWith(path, ".webm");
  const bool mp4 = EndsWith(path, ".mp4");
  const bool png = EndsWith(path, ".png") || EndsWith(path, ".apng");
  if (!webm && !png && !mp4 && !EndsWith(path, ".mkv")) {
    f.error = "the recording's name must end in .mkv, .webm, .mp4 or .png";
    return f;
  }
  if (png) {
    f.codec = VideoCodec::kApng;
    f.container = Container::kApng;
    if (!codecName.empty() && codecName != "apng") f.error = "a .png file is an animated PNG";
    return f;
  }
  f.container = webm ? Container::kWebm : mp4 ? Container::kMp4 : Container::kMatroska;
  if (codecName.empty()) {
    f.codec = webm ? VideoCodec::kVp9 : mp4 ? VideoCodec::kH264 : VideoCodec::kFfv1;
  } else if (codecName == "ffv1") {
    f.codec = VideoCodec::kFfv1;
  } else if (codecName == "vp9") {
    f.codec = VideoCodec::kVp9;
  } else if (codecName == "h264") {
    f.codec = VideoCodec::kH264;
  } else if (codecName == "apng") {
    f.error = "an animated PNG is a .png file";
    return f;
  } else {
    f.error = "unknown codec '" + codecName + "' (ffv1, vp9, h264 or apng)";
    return f;
  }
  if (webm && f.codec != VideoCodec::kVp9) f.error = "a .webm file holds VP9 only (use .mkv)";
  if (mp4 && f.codec != VideoCodec::kH264) f.error = "a .mp4 file holds H.264 only (use .mkv)";
  return f;
}

VideoPicture PictureFor(const VideoFormat& format, machine::DotsPerCell dots) {
  VideoPicture p;
  switch (format.container) {
    case Container::kMp4:
      p.width = 1440;  // 4:3 at 1080 lines, square pixels
      p.height = 1080;
      return p;
    case Container::kApng:
      p.width = 720;  // 4:3 at 540 lines, square pixels
      p.height = 540;
      return p;
    case Container::kMatroska:
    case Container::kWebm:
      break;
  }
  // The raster's own dots, each as wide as 4:3 makes it: (4/3) / (width/400).
  p.width = machine::RasterWidth(dots);
  p.height = machine::kRasterHeight;
  p.aspectNum = 4 * machine::kRasterHeight;
  p.aspectDen = 3 * p.width;
  const int g = std::gcd(p.aspectNum, p.aspectDen);
  p.aspectNum /= g;
  p.aspectDen /= g;
  return p;
}

struct VideoWriter::State {
  // One frame or one piece of sound, in the order they were handed over.
  struct Job {
    bool audio = false;
    bool repeat = false;  // the same picture as the frame before
    std::int64_t frame = 0;
    machine::RasterInput machine;
    std::vector<float> sound;
  };
  // A run of frames one encoder codes on its own, from a key frame on: one
  // frame for FFV1 (every frame is a key frame), kSegmentFrames for VP9 and
  // H.264, the whole show for the animated PNG. Segments are coded side by
  // side, each by one worker at a time, and written in order: a frame's
  // packets as soon as it is coded, so nothing waits for a segment's end
  // but the packets its encoder held back.
  struct Segment {
    std::deque<Job*> waiting;  // handed over, not coded yet
    std::int64_t given = 0;
    bool closed = false;                // every frame handed over
    bool busy = false;                  // a worker codes it now
    bool done = false;                  // coded and flushed
    AVCodecContext* encoder = nullptr;  // its own, for inter-frame codecs
    AVFrame* lastPicture = nullptr;     // for repeated frames
    std::vector<AVPacket*> coding;      // the worker's, not handed over yet
    // For the writer, under the lock: the packets handed over and not taken,
    // and how many had been handed over in all once frame i was coded (the
    // same on any number of cores, so the file is too).
    std::deque<AVPacket*> ready;
    std::vector<std::size_t> readyAfter;
    std::size_t handed = 0, taken = 0;
    ~Segment() {
      avcodec_free_context(&encoder);
      av_frame_free(&lastPicture);
      for (AVPacket*& p : coding) av_packet_free(&p);
      for (AVPacket*& p : ready) av_packet_free(&p);
    }
  };
  // A worker's own tools: the raster, its scaled copy and a converter.
  struct Worker {
    std::vector<std::uint32_t> raster, scaled;
    SwsContext* convert = nullptr;
    std::thread thread;
    ~Worker() { sws_freeContext(convert); }
  };

  // Two seconds from key frame to key frame: short enough that a minute of
  // show is thirty segments to share out among the cores.
  static constexpr std::int64_t kSegmentFrames = 2 * kVideoFramesPerSecond;

  // How many segments are coded side by side at most, whatever the cores:
  // each has an encoder of its own, alive until its segment is flushed (VP9
  // about 55 MB at 720x400 4:4:4, x264 about 60 MB at 1440x1080), and a
  // recording is to need no more than half as much again as ffmpeg's one
  // encoder on its own threads. VP9 codes one segment at a time: a second
  // encoder beside it would take the recording past that, and one alone
  // still codes many times real time. The speed this costs on many cores
  // is in docs/performance.md.
  static int SegmentsAtOnce(VideoCodec codec) {
    switch (codec) {
      case VideoCodec::kVp9:
        return 1;
      case VideoCodec::kH264:
        return 4;
      case VideoCodec::kFfv1:
      case VideoCodec::kApng:
        break;
    }
    return 1;
  }

  VideoFormat format;
  machine::DotsPerCell dots = machine::DotsPerCell::kNine;
  VideoPicture picture;
  AVPixelFormat pixelFormat = AV_PIX_FMT_BGR0;
  bool intra = false;  // FFV1: every frame coded on its own
  // FFV1's one encoder, shared: it codes a frame's slices on every core, and
  // its worst-case packet buffer (45 MB at 720x400) is there once, not once
  // a core. Frames are rastered side by side and take turns in it.
  AVCodecContext* intraEncoder = nullptr;
  std::mutex intraCoding;
  int sliceThreads = 1;
  std::int64_t segmentFrames = 1;
  std::size_t segmentsAtOnce = 1;  // inter-frame codecs: encoders alive at once
  AVFormatContext* muxer = nullptr;
  FileCursor ownFile;                                  // what io_open hands out again
  AVRational videoTimeBase{1, kVideoFramesPerSecond};  // the encoders' packets' time
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  std::int64_t nextFrame = 0;
  std::int64_t nextSample = 0;
  std::vector<float> pendingAudio;  // interleaved, waiting for a whole encoder frame
  int audioFrameSize = 0;

  // The pipeline: the caller hands jobs over, the workers code segments, the
  // writer muxes in order.
  std::mutex mutex;
  std::condition_variable workToDo, segmentDone, roomFreed;
  std::deque<std::unique_ptr<Job>> jobs;
  std::map<std::int64_t, std::unique_ptr<Segment>> segments;
  std::size_t videoJobs = 0, maxVideoJobs = 0;
  bool closing = false;   // no more jobs come
  bool stopping = false;  // drop everything: a failure or the destructor
  std::string failure;
  std::vector<std::unique_ptr<Worker>> workers;
  std::thread writer;
  bool haveLast = false;
  machine::RasterInput lastMachine;
  AVPacket* lastPacket = nullptr;  // the writer's, FFV1: for repeated frames
  Segment* open = nullptr;         // the writer's: the segment it writes now
  std::int64_t openIndex = -1;

  ~State() { Stop(); }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    workToDo.notify_all();
    segmentDone.notify_all();
    roomFreed.notify_all();
    for (auto& w : workers)
      if (w->thread.joinable()) w->thread.join();
    if (writer.joinable()) writer.join();
    segments.clear();
    jobs.clear();
    workers.clear();
    av_packet_free(&lastPacket);
    avcodec_free_context(&intraEncoder);
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    avcodec_free_context(&audio);
    if (muxer) {
      CloseFileContext(&muxer->pb);
      avformat_free_context(muxer);
      muxer = nullptr;
    }
  }

  void Fail(const std::string& what) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (failure.empty()) failure = what;
      stopping = true;
    }
    workToDo.notify_all();
    segmentDone.notify_all();
    roomFreed.notify_all();
  }

  AVCodecContext* OpenVideoEncoder() const {
    const char* name = format.codec == VideoCodec::kFfv1   ? "ffv1"
                       : format.codec == VideoCodec::kVp9  ? "libvpx-vp9"
                       : format.codec == VideoCodec::kApng ? "apng"
                                                           : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw std::runtime_error(std::string("this FFmpeg has no ") + name + " encoder");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) throw std::runtime_error("out of memory");
    c->width = picture.width;
    c->height = picture.height;
    c->sample_aspect_ratio = AVRational{picture.aspectNum, picture.aspectDen};
    c->time_base = AVRational{1, kVideoFramesPerSecond};
    c->framerate = AVRational{kVideoFramesPerSecond, 1};
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    c->pix_fmt = pixelFormat;
    // One thread each for the inter-frame codecs: the cores go to segments
    // side by side, and the bytes do not depend on how many there are (VP9's
    // one encoder at a time gained nothing measurable from threads for its
    // two tile columns at 720, and held 8 MB more). FFV1's slices are fixed,
    // so its bytes do not depend on the threads that code them.
    c->thread_count = intra ? sliceThreads : 1;
    if (intra) c->thread_type = FF_THREAD_SLICE;
    c->gop_size = static_cast<int>(std::min<std::int64_t>(segmentFrames, 1 << 20));
    AVDictionary* options = nullptr;
    switch (format.codec) {
      case VideoCodec::kFfv1:
        av_dict_set(&options, "slices", "12", 0);
        av_dict_set(&options, "level", "3", 0);
        break;
      case VideoCodec::kVp9:
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "crf", "24", 0);
        av_dict_set(&options, "b", "0", 0);
        // Realtime coding looks ahead at no frame, but libvpx holds a buffer
        // of 25 for it unless told: 50 MB an encoder, one a core.
        av_dict_set(&options, "lag-in-frames", "0", 0);
        break;
      case VideoCodec::kApng:
        av_dict_set(&options, "pred", "mixed", 0);
        break;
      case VideoCodec::kH264:
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "20", 0);
        // x264's macroblock tree gave bytes that differed from run to run on
        // the same frames (with other threads busy beside it); without it the
        // file is the same every time.
        av_dict_set(&options, "mbtree", "0", 0);
        // No B-frames: text that mostly stands still gains nothing from them
        // (the default show's file is 6% smaller without), and each
        // encoder, one a core, holds four 1440x1080 frames fewer.
        av_dict_set(&options, "bf", "0", 0);
        break;
    }
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
      avcodec_free_context(&c);
      Check(opened, std::string("video encoder ") + name);
    }
    return c;
  }

  // --- On a worker ------------------------------------------------------------

  // A segment with work that no other worker has (the oldest first). Of the
  // inter-frame codecs only the oldest segments not yet done are coded, so
  // no more encoders than that are alive at once; the oldest is always among
  // them, and the writer waits on nothing else.
  Segment* Claimable() {
    std::size_t undone = 0;
    for (auto& [index, segment] : segments) {
      if (segment->done) continue;
      if (!intra && ++undone > segmentsAtOnce) break;
      if (!segment->busy && (!segment->waiting.empty() || segment->closed)) return segment.get();
    }
    return nullptr;
  }

  void Work(Worker& w) {
    try {
      std::unique_lock<std::mutex> lock(mutex);
      for (;;) {
        workToDo.wait(lock, [&] { return stopping || closing || Claimable(); });
        if (stopping) return;
        Segment* segment = Claimable();
        if (!segment) {
          if (closing) return;
          continue;
        }
        segment->busy = true;
        while (!segment->waiting.empty()) {
          Job* job = segment->waiting.front();
          lock.unlock();
          Code(w, *segment, *job);
          lock.lock();
          segment->waiting.pop_front();
          HandOver(*segment);
          segment->readyAfter.push_back(segment->handed);
          segmentDone.notify_all();
          if (stopping) return;
        }
        if (segment->closed) {
          lock.unlock();
          Flush(*segment);
          lock.lock();
          HandOver(*segment);
          segment->done = true;
          segmentDone.notify_all();
        }
        segment->busy = false;
      }
    } catch (const std::exception& e) {
      Fail(e.what());
    }
  }

  // Under the lock: what the worker coded is the writer's.
  static void HandOver(Segment& segment) {
    segment.ready.insert(segment.ready.end(), segment.coding.begin(), segment.coding.end());
    segment.handed += segment.coding.size();
    segment.coding.clear();
  }

  // Rasters, scales and converts one frame and hands it to the encoder.
  void Code(Worker& w, Segment& segment, const Job& job) {
    if (job.repeat && intra) return;  // the writer repeats the packet before
    AVCodecContext* encoder = intra ? intraEncoder : segment.encoder;
    if (!encoder) encoder = segment.encoder = OpenVideoEncoder();
    AVFrame* frame = nullptr;
    if (job.repeat && segment.lastPicture) {
      frame = av_frame_clone(segment.lastPicture);
      if (!frame) throw std::runtime_error("out of memory");
    } else {
      frame = Picture(w, job.machine);
      if (!intra) {
        av_frame_free(&segment.lastPicture);
        segment.lastPicture = av_frame_clone(frame);
      }
    }
    frame->pts = job.frame;
    std::unique_lock<std::mutex> turn(intraCoding, std::defer_lock);
    if (intra) turn.lock();
    const int sent = avcodec_send_frame(encoder, frame);
    av_frame_free(&frame);
    Check(sent, "encoding");
    Receive(encoder, segment);
  }

  AVFrame* Picture(Worker& w, const machine::RasterInput& machine) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) throw std::runtime_error("out of memory");
    frame->format = pixelFormat;
    frame->width = picture.width;
    frame->height = picture.height;
    if (const int got = av_frame_get_buffer(frame, 0); got < 0) {
      av_frame_free(&frame);
      Check(got, "video frame");
    }
    const int rasterWidth = machine::RasterWidth(dots);
    const bool scaled = picture.width != rasterWidth || picture.height != machine::kRasterHeight;
    if (!scaled && pixelFormat == AV_PIX_FMT_BGR0 && frame->linesize[0] == rasterWidth * 4) {
      // The raster's own words, drawn straight into the frame.
      machine::Rasterize(machine, dots, reinterpret_cast<std::uint32_t*>(frame->data[0]));
      return frame;
    }
    w.raster.resize(static_cast<std::size_t>(rasterWidth) * machine::kRasterHeight);
    machine::Rasterize(machine, dots, w.raster.data());
    if (pixelFormat == AV_PIX_FMT_YUV420P && picture.width == 2 * rasterWidth) {
      // Each dot exactly two pixels wide (720 at 1440): scaled up and down
      // alone, and converted a pair at a time.
      w.scaled.resize(static_cast<std::size_t>(rasterWidth) * picture.height);
      ScalePicture(w.raster.data(), rasterWidth, machine::kRasterHeight, w.scaled.data(),
                   rasterWidth, picture.height);
      ConvertDoubledToYuv420(w.scaled.data(), picture.width, picture.height, frame->data[0],
                             frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                             frame->linesize[2]);
      return frame;
    }
    const std::uint32_t* source = w.raster.data();
    if (scaled) {
      w.scaled.resize(static_cast<std::size_t>(picture.width) * picture.height);
      ScaleToWindow(w.raster.data(), rasterWidth, machine::kRasterHeight, w.scaled.data(),
                    picture.width, picture.height);
      source = w.scaled.data();
    }
    if (pixelFormat == AV_PIX_FMT_BGR0) {
      for (int y = 0; y < picture.height; ++y)
        std::memcpy(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                    source + static_cast<std::size_t>(y) * picture.width,
                    static_cast<std::size_t>(picture.width) * 4);
      return frame;
    }
    if (pixelFormat == AV_PIX_FMT_YUV420P) {
      ConvertToYuv420(source, picture.width, picture.height, frame->data[0], frame->linesize[0],
                      frame->data[1], frame->linesize[1], frame->data[2], frame->linesize[2]);
      return frame;
    }
    if (!w.convert) {
      w.convert = sws_getContext(
          picture.width, picture.height, AV_PIX_FMT_BGR0, picture.width, picture.height,
          pixelFormat, SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
      if (!w.convert) {
        av_frame_free(&frame);
        throw std::runtime_error("no colour conversion for this codec");
      }
    }
    const std::uint8_t* planes[1] = {reinterpret_cast<const std::uint8_t*>(source)};
    const int strides[1] = {picture.width * 4};
    sws_scale(w.convert, planes, strides, 0, picture.height, frame->data, frame->linesize);
    return frame;
  }

  void Receive(AVCodecContext* encoder, Segment& segment) {
    for (;;) {
      AVPacket* out = av_packet_alloc();
      if (!out) throw std::runtime_error("out of memory");
      const int got = avcodec_receive_packet(encoder, out);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
        av_packet_free(&out);
        return;
      }
      if (got < 0) av_packet_free(&out);
      Check(got, "encoding");
      segment.coding.push_back(out);
    }
  }

  // The segment's last packets: an inter-frame encoder holds some back.
  void Flush(Segment& segment) {
    if (intra || !segment.encoder) return;
    Check(avcodec_send_frame(segment.encoder, nullptr), "encoding");
    Receive(segment.encoder, segment);
    avcodec_free_context(&segment.encoder);
    av_frame_free(&segment.lastPicture);
#ifdef __GLIBC__
    // Its memory was taken in the arenas of whichever workers coded it:
    // handed back now, or each worker's arena keeps an encoder's worth.
    malloc_trim(0);
#endif
  }

  // --- On the writer ------------------------------------------------------------

  // Under the lock: the writer has something to do. Before the first frame
  // of the next segment, and at the end, the open segment's last packets.
  bool WriterReady() const {
    const Job* front = jobs.empty() ? nullptr : jobs.front().get();
    if (open && (front ? !front->audio && front->frame / segmentFrames != openIndex : closing))
      return open->done;
    if (!front) return closing;
    if (front->audio) return true;
    const Segment& segment = *segments.at(front->frame / segmentFrames);
    return segment.readyAfter.size() > static_cast<std::size_t>(front->frame % segmentFrames);
  }

  // Under the lock: the segment's packets handed over up to `count` in all.
  static void Take(Segment& segment, std::size_t count, std::vector<AVPacket*>& out) {
    for (; segment.taken < count && !segment.ready.empty(); ++segment.taken) {
      out.push_back(segment.ready.front());
      segment.ready.pop_front();
    }
  }

  void Write() {
    std::vector<AVPacket*> taken;
    try {
      for (;;) {
        std::unique_ptr<Job> job;
        {
          std::unique_lock<std::mutex> lock(mutex);
          segmentDone.wait(lock, [&] { return stopping || WriterReady(); });
          if (stopping) return;
          const Job* front = jobs.empty() ? nullptr : jobs.front().get();
          if (open && (front ? !front->audio && front->frame / segmentFrames != openIndex : true)) {
            Take(*open, open->handed, taken);
            segments.erase(openIndex);
            open = nullptr;
          } else if (!front) {
            return;  // closing, everything written
          } else {
            job = std::move(jobs.front());
            jobs.pop_front();
            if (!job->audio) {
              --videoJobs;
              openIndex = job->frame / segmentFrames;
              open = segments.at(openIndex).get();
              Take(*open, open->readyAfter[static_cast<std::size_t>(job->frame % segmentFrames)],
                   taken);
            }
          }
        }
        if (job) roomFreed.notify_all();
        if (job && job->audio) {
          KeepAudio(job->sound);
          continue;
        }
        KeepPackets(job.get(), taken);
      }
    } catch (const std::exception& e) {
      for (AVPacket*& p : taken) av_packet_free(&p);
      Fail(e.what());
    }
  }

  // Muxes `taken` (emptied): the packets of `job`'s frame so far, or with
  // none, a segment's last.
  void KeepPackets(const Job* job, std::vector<AVPacket*>& taken) {
    if (intra && job) {
      // One frame, one packet; a repeated frame is the packet before again.
      if (!taken.empty()) {
        av_packet_free(&lastPacket);
        lastPacket = taken.front();
        taken.clear();
      }
      if (!lastPacket) throw std::runtime_error("encoding: no frame to repeat");
      Check(av_packet_ref(packet, lastPacket), "encoding");
      packet->pts = packet->dts = job->frame;
      packet->duration = 1;
      Mux(videoTimeBase, videoStream);
      return;
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
      av_packet_move_ref(packet, taken[i]);
      av_packet_free(&taken[i]);
      try {
        Mux(videoTimeBase, videoStream);
      } catch (...) {
        for (std::size_t j = i + 1; j < taken.size(); ++j) av_packet_free(&taken[j]);
        taken.clear();
        throw;
      }
    }
    taken.clear();
  }

  // Writes `packet`, in the codec's time, to the stream.
  void Mux(AVRational timeBase, AVStream* stream) {
    av_packet_rescale_ts(packet, timeBase, stream->time_base);
    packet->stream_index = stream->index;
    Check(av_interleaved_write_frame(muxer, packet), "writing");
  }

  // Hands what the audio encoder has ready to the muxer.
  void DrainAudio() {
    for (;;) {
      const int got = avcodec_receive_packet(audio, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      Check(got, "encoding");
      Mux(audio->time_base, audioStream);
    }
  }

  void KeepAudio(const std::vector<float>& samples) {
    pendingAudio.insert(pendingAudio.end(), samples.begin(), samples.end());
    const std::size_t block = static_cast<std::size_t>(audioFrameSize) * kAudioChannels;
    std::size_t used = 0;
    while (pendingAudio.size() - used >= block) {
      SendAudioFrame(pendingAudio.data() + used, audioFrameSize);
      used += block;
    }
    pendingAudio.erase(pendingAudio.begin(),
                       pendingAudio.begin() + static_cast<std::ptrdiff_t>(used));
  }

  void SendAudioFrame(const float* samples, int frames) {
    Check(av_frame_make_writable(audioFrame), "audio frame");
    audioFrame->nb_samples = frames;
    if (audio->sample_fmt == AV_SAMPLE_FMT_FLTP) {
      auto* left = reinterpret_cast<float*>(audioFrame->data[0]);
      auto* right = reinterpret_cast<float*>(audioFrame->data[1]);
      for (int i = 0; i < frames; ++i) {
        left[i] = samples[2 * i];
        right[i] = samples[2 * i + 1];
      }
    } else {
      std::memcpy(audioFrame->data[0], samples,
                  sizeof(float) * static_cast<std::size_t>(frames) * kAudioChannels);
    }
    audioFrame->pts = nextSample;
    nextSample += frames;
    Check(avcodec_send_frame(audio, audioFrame), "encoding");
    DrainAudio();
  }

  // --- On the caller --------------------------------------------------------------

  void Push(std::unique_ptr<Job> job) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!job->audio) {
      roomFreed.wait(lock, [&] { return stopping || videoJobs < maxVideoJobs; });
    }
    if (stopping) throw std::runtime_error(failure.empty() ? "stopped" : failure);
    if (!job->audio) {
      ++videoJobs;
      const std::int64_t index = job->frame / segmentFrames;
      std::unique_ptr<Segment>& segment = segments[index];
      if (!segment) {
        segment = std::make_unique<Segment>();
        // The one before has all its frames now.
        if (auto before = segments.find(index - 1); before != segments.end())
          before->second->closed = true;
      }
      segment->waiting.push_back(job.get());
      ++segment->given;
      if (segment->given == segmentFrames) segment->closed = true;
    }
    jobs.push_back(std::move(job));
    lock.unlock();
    workToDo.notify_all();
    segmentDone.notify_all();
  }
};

VideoWriter::VideoWriter(int fd, const VideoFormat& format, machine::DotsPerCell dots, int threads)
    : state_(std::make_unique<State>()) {
  // The encoders' statistics are not for the user: only errors are printed.
  av_log_set_level(AV_LOG_ERROR);
  State& s = *state_;
  threads = std::max(1, threads);
  s.format = format;
  s.dots = dots;
  s.picture = PictureFor(format, dots);
  s.intra = format.codec == VideoCodec::kFfv1;
  s.segmentFrames = s.intra                             ? 1
                    : format.codec == VideoCodec::kApng ? std::numeric_limits<std::int64_t>::max()
                                                        : State::kSegmentFrames;
  s.pixelFormat = format.codec == VideoCodec::kFfv1   ? AV_PIX_FMT_BGR0  // the raster's own words
                  : format.codec == VideoCodec::kApng ? AV_PIX_FMT_RGB24
                  : format.codec == VideoCodec::kVp9  ? AV_PIX_FMT_YUV444P  // sharp colour edges
                                                     : AV_PIX_FMT_YUV420P;  // what all players take
  const char* muxerName = format.container == Container::kApng   ? "apng"
                          : format.container == Container::kWebm ? "webm"
                          : format.container == Container::kMp4  ? "mp4"
                                                                 : "matroska";
  Check(avformat_alloc_output_context2(&s.muxer, nullptr, muxerName, nullptr), "container");
  s.muxer->flags |= AVFMT_FLAG_BITEXACT | AVFMT_FLAG_CUSTOM_IO;  // no versions or dates
  s.ownFile.fd = fd;
  s.muxer->opaque = &s.ownFile;
  s.muxer->io_open = &OpenAgain;
#if LIBAVFORMAT_VERSION_MAJOR >= 60
  s.muxer->io_close2 = &CloseAgain;
#else
  s.muxer->io_close = &CloseAgain;
#endif
  s.muxer->pb = OpenFileContext(fd, true);
  if (!s.muxer->pb) throw std::runtime_error("out of memory");

  if (format.codec != VideoCodec::kApng) {
    const char* audioName = s.intra                               ? "pcm_f32le"
                            : format.container == Container::kMp4 ? "aac"
                                                                  : "libopus";
    const AVCodec* audioCodec = avcodec_find_encoder_by_name(audioName);
    if (!audioCodec)
      throw std::runtime_error(std::string("this FFmpeg has no ") + audioName + " encoder");
    s.audio = avcodec_alloc_context3(audioCodec);
    if (!s.audio) throw std::runtime_error("out of memory");
    s.audio->sample_rate = kAudioRateHz;
    s.audio->sample_fmt =
        format.container == Container::kMp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    av_channel_layout_default(&s.audio->ch_layout, kAudioChannels);
    s.audio->time_base = AVRational{1, kAudioRateHz};
    s.audio->flags |= AV_CODEC_FLAG_BITEXACT;
    if (!s.intra) s.audio->bit_rate = format.container == Container::kMp4 ? 192000 : 128000;
    if (s.muxer->oformat->flags & AVFMT_GLOBALHEADER) s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(s.audio, audioCodec, nullptr), std::string("audio encoder ") + audioName);
    s.audioFrameSize = s.audio->frame_size > 0 ? s.audio->frame_size : 1024;
  }
  {
    // An encoder opened only for the stream's parameters (its header, for
    // the formats that keep it apart) and freed before the workers open
    // theirs: a whole encoder's memory otherwise, all the way through.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> describing(
        s.OpenVideoEncoder(), [](AVCodecContext* c) { avcodec_free_context(&c); });
    s.videoStream = avformat_new_stream(s.muxer, nullptr);
    if (!s.videoStream) throw std::runtime_error("out of memory");
    Check(avcodec_parameters_from_context(s.videoStream->codecpar, describing.get()),
          "video stream");
    s.videoTimeBase = describing->time_base;
    s.videoStream->time_base = describing->time_base;
    s.videoStream->avg_frame_rate = describing->framerate;
    s.videoStream->sample_aspect_ratio = describing->sample_aspect_ratio;
  }
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  if (s.audio) {
    s.audioStream = avformat_new_stream(s.muxer, nullptr);
    if (!s.audioStream) throw std::runtime_error("out of memory");
    Check(avcodec_parameters_from_context(s.audioStream->codecpar, s.audio), "audio stream");
    s.audioStream->time_base = s.audio->time_base;
  }
  s.audioFrame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.audioFrame || !s.packet) throw std::runtime_error("out of memory");
  if (s.audio) {
    s.audioFrame->format = s.audio->sample_fmt;
    s.audioFrame->sample_rate = kAudioRateHz;
    s.audioFrame->nb_samples = s.audioFrameSize;
    Check(av_channel_layout_copy(&s.audioFrame->ch_layout, &s.audio->ch_layout), "audio frame");
    Check(av_frame_get_buffer(s.audioFrame, 0), "audio frame");
  }

  AVDictionary* muxerOptions = nullptr;
  if (format.container == Container::kApng) av_dict_set(&muxerOptions, "plays", "0", 0);
  // The index first, so a page can play the file while it loads.
  if (format.container == Container::kMp4) av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
  const int header = avformat_write_header(s.muxer, &muxerOptions);
  av_dict_free(&muxerOptions);
  Check(header, "writing the file's header");

  // FFV1: a worker for each core, frames in flight enough to keep them all
  // busy. The others: a worker for each segment coded at once (a worker
  // rasters, scales and converts its segment's frames), each with its
  // buffers, and frames enough to fill the next segment meanwhile.
  s.sliceThreads = threads;
  if (s.intra) s.intraEncoder = s.OpenVideoEncoder();
  const int segmentsAtOnce = std::min(threads, State::SegmentsAtOnce(format.codec));
  s.segmentsAtOnce = static_cast<std::size_t>(segmentsAtOnce);
  const int workers = s.intra ? threads : segmentsAtOnce;
  for (int i = 0; i < workers; ++i) s.workers.push_back(std::make_unique<State::Worker>());
  s.maxVideoJobs = s.intra ? static_cast<std::size_t>(threads) * 4 + 4
                           : static_cast<std::size_t>(State::kSegmentFrames) *
                                 static_cast<std::size_t>(segmentsAtOnce + 1);
  for (auto& w : s.workers) w->thread = std::thread([&s, worker = w.get()] { s.Work(*worker); });
  s.writer = std::thread([&s] { s.Write(); });
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::WriteFrame(const machine::RasterInput& machine) {
  State& s = *state_;
  auto job = std::make_unique<State::Job>();
  job->repeat = s.haveLast && !machine::PictureChanged(s.lastMachine, machine);
  job->frame = s.nextFrame++;
  job->machine = machine;
  if (!job->repeat) s.lastMachine = machine;
  s.haveLast = true;
  s.Push(std::move(job));
}

void VideoWriter::WriteAudio(const float* samples, int frames) {
  State& s = *state_;
  if (!s.audio || frames <= 0) return;
  auto job = std::make_unique<State::Job>();
  job->audio = true;
  job->sound.assign(samples, samples + static_cast<std::size_t>(frames) * kAudioChannels);
  s.Push(std::move(job));
}

void VideoWriter::Finish() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.closing = true;
    for (auto& [index, segment] : s.segments) segment->closed = true;
  }
  s.workToDo.notify_all();
  s.segmentDone.notify_all();
  for (auto& w : s.workers) w->thread.join();
  s.writer.join();
  if (!s.failure.empty()) throw std::runtime_error(s.failure);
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
  if (s.audio) {
    Check(avcodec_send_frame(s.audio, nullptr), "encoding");
    s.DrainAudio();
  }
  Check(av_write_trailer(s.muxer), "finishing the file");
  avio_flush(s.muxer->pb);
  if (s.muxer->pb->error < 0) Check(s.muxer->pb->error, "writing");
  if (s.format.container == Container::kWebm) {
    if (const std::string problem = MakeWebmDisplayFourToThree(s.ownFile.fd); !problem.empty())
      throw std::runtime_error("the WebM file's display size: " + problem);
  }
}

}  // namespace hosts::record
