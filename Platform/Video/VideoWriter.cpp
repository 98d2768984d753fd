#include "Platform/Video/VideoWriter.h"

#include <filesystem>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

bool WriteVideoClip(const std::string& path, int width, int height, int fps, int frames,
                    const std::function<void(int, std::vector<uint8_t>&)>& fill) {
  if (width <= 0 || height <= 0 || fps <= 0 || frames <= 0) return false;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0 || !out) return false;
  bool ok = false;
  AVPacket* packet = av_packet_alloc();
  AVStream* st = avformat_new_stream(out, nullptr);
  if (st && packet) {
    st->time_base = AVRational{1, fps};
    st->avg_frame_rate = AVRational{fps, 1};
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->format = AV_PIX_FMT_BGR24;
    par->width = width;
    par->height = height;
    par->bits_per_coded_sample = 24;
    ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    const int pitch = (width * 3 + 3) & ~3;
    for (int f = 0; ok && f < frames; ++f) {
      fill(f, pixels);
      if (av_new_packet(packet, pitch * height) < 0) {
        ok = false;
        break;
      }
      for (int y = 0; y < height; ++y) {
        std::copy(pixels.begin() + size_t(y) * width * 3, pixels.begin() + size_t(y + 1) * width * 3,
                  packet->data + size_t(y) * pitch);
        std::fill(packet->data + size_t(y) * pitch + width * 3, packet->data + size_t(y + 1) * pitch, 0);
      }
      packet->stream_index = st->index;
      packet->pts = packet->dts = av_rescale_q(f, AVRational{1, fps}, st->time_base);
      packet->duration = av_rescale_q(1, AVRational{1, fps}, st->time_base);
      packet->flags |= AV_PKT_FLAG_KEY;
      ok = av_interleaved_write_frame(out, packet) >= 0;
      av_packet_unref(packet);
    }
    if (ok) ok = av_write_trailer(out) >= 0;
  }
  av_packet_free(&packet);
  if (out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}
