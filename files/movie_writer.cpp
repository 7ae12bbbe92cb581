#include "files/movie_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <vector>

#include "files/output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace trelvane {

std::optional<MovieFormat> MovieFormatOf(std::string_view path) {
  auto endsWith = [path](std::string_view ending) {
    if (path.size() < ending.size()) return false;
    return std::equal(ending.begin(), ending.end(), path.end() - static_cast<long>(ending.size()),
                      [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) ==
                               std::tolower(static_cast<unsigned char>(b));
                      });
  };
  if (endsWith(".gif")) return MovieFormat::Gif;
  if (endsWith(".mp4")) return MovieFormat::Mp4;
  return std::nullopt;
}

namespace {

// The bytes of the movie go to an OutputFile; a failure there is kept to be thrown once the
// library that called back has returned.
class Sink {
 public:
  Sink(std::string option, OutputFile file) : option_(std::move(option)), file_(std::move(file)) {}

  bool Write(const uint8_t* bytes, int size) {
    try {
      file_.Write(
          std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)));
      return true;
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
      return false;
    }
  }
  // Throws the kept failure, if any; else one saying what `what` could not do.
  [[noreturn]] void Fail(const std::string& what) const {
    if (failure_) std::rethrow_exception(failure_);
    throw OutputFailed(option_ + ": " + what);
  }
  void Commit() { file_.Commit(); }
  const std::string& Option() const { return option_; }

 private:
  std::string option_;
  OutputFile file_;
  std::exception_ptr failure_;
};

void CheckSize(const RgbFrame& frame, int width, int height, const std::string& option) {
  if (frame.width != width || frame.height != height ||
      frame.pixels.size() !=
          static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    throw OutputFailed(option + ": every frame of a movie must have the size of the first");
  }
}

// The GIF palette: a 6 x 6 x 6 colour cube, then 40 greys from black to white.
constexpr int kCubeLevels = 6;
constexpr int kCube = kCubeLevels * kCubeLevels * kCubeLevels;
constexpr int kGreys = 256 - kCube;

uint8_t PaletteIndex(uint8_t r, uint8_t g, uint8_t b) {
  const int high = std::max({r, g, b});
  const int low = std::min({r, g, b});
  if (high - low < 16) {  // nearly grey: the finer grey ramp
    const int grey = (r + g + b) / 3;
    return static_cast<uint8_t>(kCube + (grey * (kGreys - 1) + 127) / 255);
  }
  auto level = [](int v) { return (v * (kCubeLevels - 1) + 127) / 255; };
  return static_cast<uint8_t>((level(r) * kCubeLevels + level(g)) * kCubeLevels + level(b));
}

std::vector<GifColorType> Palette() {
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < kCube; ++i) {
    auto value = [](int level) {
      return static_cast<GifByteType>(level * 255 / (kCubeLevels - 1));
    };
    colours[static_cast<std::size_t>(i)] = {value(i / 36), value(i / 6 % 6), value(i % 6)};
  }
  for (int i = 0; i < kGreys; ++i) {
    const auto grey = static_cast<GifByteType>(i * 255 / (kGreys - 1));
    colours[static_cast<std::size_t>(kCube + i)] = {grey, grey, grey};
  }
  return colours;
}

class GifMovie final : public MovieWriter {
 public:
  explicit GifMovie(Sink sink) : sink_(std::move(sink)) {
    int error = 0;
    gif_ = EGifOpen(this, &GifMovie::Put, &error);
    if (gif_ == nullptr) sink_.Fail(std::string("cannot start a GIF: ") + GifErrorString(error));
  }
  ~GifMovie() override { Close(); }

  void AddFrame(const RgbFrame& frame) override {
    if (frames_ == 0) Start(frame.width, frame.height);
    CheckSize(frame, width_, height_, sink_.Option());
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 100 / kFramesPerSecond,
                                 NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension));
    Check(EGifPutImageDesc(gif_, 0, 0, width_, height_, false, nullptr));
    for (int y = 0; y < height_; ++y) {
      const uint8_t* rgb = frame.pixels.data() + static_cast<std::size_t>(y) * width_ * 3;
      for (int x = 0; x < width_; ++x, rgb += 3)
        line_[static_cast<std::size_t>(x)] = PaletteIndex(rgb[0], rgb[1], rgb[2]);
      Check(EGifPutLine(gif_, line_.data(), width_));
    }
    ++frames_;
  }

  void Commit() override {
    if (frames_ == 0) throw OutputFailed(sink_.Option() + ": a movie needs at least one frame");
    int error = 0;
    const int closed = EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (closed != GIF_OK) sink_.Fail(std::string("cannot end the GIF: ") + GifErrorString(error));
    sink_.Commit();
  }

  int64_t Frames() const override { return frames_; }

 private:
  static int Put(GifFileType* gif, const GifByteType* bytes, int size) {
    return static_cast<GifMovie*>(gif->UserData)->sink_.Write(bytes, size) ? size : 0;
  }
  void Check(int result) {
    if (result != GIF_OK)
      sink_.Fail(std::string("cannot write the GIF: ") + GifErrorString(gif_->Error));
  }
  void Start(int width, int height) {
    width_ = width;
    height_ = height;
    line_.resize(static_cast<std::size_t>(width));
    std::vector<GifColorType> colours = Palette();
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    EGifSetGifVersion(gif_, true);
    const int described = EGifPutScreenDesc(gif_, width, height, 8, 0, map);
    GifFreeMapObject(map);
    Check(described);
    // Played in a loop, for ever.
    static constexpr GifByteType kLoop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static constexpr GifByteType kForever[] = {1, 0, 0};
    Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    Check(EGifPutExtensionBlock(gif_, sizeof kLoop, kLoop));
    Check(EGifPutExtensionBlock(gif_, sizeof kForever, kForever));
    Check(EGifPutExtensionTrailer(gif_));
  }
  void Close() {
    if (gif_ == nullptr) return;
    int error = 0;
    EGifCloseFile(gif_, &error);  // the file is dropped: what it writes now goes with it
    gif_ = nullptr;
  }

  Sink sink_;
  GifFileType* gif_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::vector<GifByteType> line_;
  int64_t frames_ = 0;
};

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class Mp4Movie final : public MovieWriter {
 public:
  explicit Mp4Movie(Sink sink) : sink_(std::move(sink)) {}
  ~Mp4Movie() override {
    sws_freeContext(scale_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
    avformat_free_context(format_);
  }

  void AddFrame(const RgbFrame& frame) override {
    if (frames_ == 0) Start(frame.width, frame.height);
    CheckSize(frame, width_, height_, sink_.Option());
    Av(av_frame_make_writable(frame_), "cannot take a frame");
    const uint8_t* source[] = {frame.pixels.data()};
    const int stride[] = {width_ * 3};
    sws_scale(scale_, source, stride, 0, height_, frame_->data, frame_->linesize);
    frame_->pts = frames_;
    Av(avcodec_send_frame(codec_, frame_), "cannot encode a frame");
    Drain();
    ++frames_;
  }

  void Commit() override {
    if (frames_ == 0) throw OutputFailed(sink_.Option() + ": a movie needs at least one frame");
    Av(avcodec_send_frame(codec_, nullptr), "cannot end the encoding");
    Drain();
    Av(av_write_trailer(format_), "cannot end the MP4");
    avio_flush(io_);
    if (io_->error < 0) sink_.Fail("cannot write the MP4");
    sink_.Commit();
  }

  int64_t Frames() const override { return frames_; }

 private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
  static int Put(void* self, const uint8_t* bytes, int size) {
#else
  static int Put(void* self, uint8_t* bytes, int size) {
#endif
    return static_cast<Mp4Movie*>(self)->sink_.Write(bytes, size) ? size : AVERROR(EIO);
  }
  void Av(int result, const char* what) const {
    if (result < 0) sink_.Fail(std::string(what) + " (" + AvError(result) + ")");
  }
  void Need(const void* made, const char* what) const {
    if (made == nullptr) sink_.Fail(what);
  }

  void Start(int width, int height) {
    width_ = width;
    height_ = height;
    if (width % 2 != 0 || height % 2 != 0) {
      throw OutputFailed(sink_.Option() + ": an MP4 takes frames of even sides, not " +
                         std::to_string(width) + "x" + std::to_string(height));
    }
    // The libraries' own messages would go to standard error: only their errors do.
    av_log_set_level(AV_LOG_ERROR);
    Av(avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr), "cannot start an MP4");
    const AVCodec* h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
    Need(h264, "this build has no H.264 encoder");
    codec_ = avcodec_alloc_context3(h264);
    Need(codec_, "cannot start the H.264 encoder");
    codec_->width = width;
    codec_->height = height;
    codec_->time_base = {1, kFramesPerSecond};
    codec_->framerate = {kFramesPerSecond, 1};
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->gop_size = 5 * kFramesPerSecond;
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
      codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
    Av(avcodec_open2(codec_, h264, nullptr), "cannot open the H.264 encoder");
    stream_ = avformat_new_stream(format_, nullptr);
    Need(stream_, "cannot add the video to the MP4");
    Av(avcodec_parameters_from_context(stream_->codecpar, codec_), "cannot describe the video");
    stream_->time_base = codec_->time_base;

    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    Need(buffer, "not enough memory for the MP4");
    io_ = avio_alloc_context(buffer, kBuffer, 1, this, nullptr, &Mp4Movie::Put, nullptr);
    if (io_ == nullptr) av_free(buffer);
    Need(io_, "not enough memory for the MP4");
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Written front to back in fragments: the file needs no going back, and the memory held is
    // one fragment's.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    const int header = avformat_write_header(format_, &options);
    av_dict_free(&options);
    Av(header, "cannot write the MP4's header");

    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    Need(frame_, "not enough memory for a frame");
    Need(packet_, "not enough memory for a frame");
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width;
    frame_->height = height;
    Av(av_frame_get_buffer(frame_, 0), "not enough memory for a frame");
    scale_ = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                            SWS_BICUBIC, nullptr, nullptr, nullptr);
    Need(scale_, "cannot convert the frames' colours");
  }

  // Writes every packet the encoder has ready.
  void Drain() {
    while (true) {
      const int got = avcodec_receive_packet(codec_, packet_);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      Av(got, "cannot encode a frame");
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      Av(av_interleaved_write_frame(format_, packet_), "cannot write the MP4");
    }
  }

  Sink sink_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scale_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int64_t frames_ = 0;
};

}  // namespace

std::unique_ptr<MovieWriter> MovieWriter::Open(std::string_view option, const std::string& path,
                                               std::ostream& standardOutput) {
  const auto format = MovieFormatOf(path);
  if (!format) {
    throw BadInput(std::string(option) + ": " + Quote(path) +
                   " names no movie format; end it in .gif (an animated GIF) or .mp4 (H.264)");
  }
  Sink sink(std::string(option),
            OutputFile::Open(option, path, standardOutput, ProblemKind::BadInput));
  if (*format == MovieFormat::Gif) return std::make_unique<GifMovie>(std::move(sink));
  return std::make_unique<Mp4Movie>(std::move(sink));
}

}  // namespace trelvane
