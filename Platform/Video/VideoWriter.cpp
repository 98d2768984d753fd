/*
 * Writes raw pictures into an AVI file through FFmpeg's muxer, with an optional generated tone.
 * After the header each picture is followed by the sound of the same stretch of time, and the
 * trailer closes the file. The steps inside depend on `ok`, and the clean-up at the end is shared
 * by success and failure.
 */
#include "Platform/Video/VideoWriter.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "Platform/Video/FFmpegLibs.h"

bool WriteVideoClip(const std::string& path, int width, int height, int fps, int frames,
                    const std::function<void(int, std::vector<uint8_t>&)>& fill, int audioRate) {
  if (width <= 0 || height <= 0 || fps <= 0 || frames <= 0 || !LoadFFmpeg()) return false;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // An error here is not examined; if the folder is absent, opening the file below fails.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  AVFormatContext* out = nullptr;
  if (Ff().avformat_alloc_output_context2(&out, nullptr, "avi", path.c_str()) < 0 || !out) return false;
  bool ok = false;
  AVPacket* packet = Ff().av_packet_alloc();
  AVStream* st = Ff().avformat_new_stream(out, nullptr);
  if (st && packet) {
    // This is a request to the muxer, which may choose another time base when it writes the
    // header; the picture timestamps are therefore rescaled to the stream's actual one.
    st->time_base = AVRational{1, fps};
    st->avg_frame_rate = AVRational{fps, 1};
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->format = AV_PIX_FMT_BGR24;
    par->width = width;
    par->height = height;
    par->bits_per_coded_sample = 24;
    AVStream* sound = nullptr;
    if (audioRate > 0) {
      sound = Ff().avformat_new_stream(out, nullptr);
      if (!sound) ok = false;
      if (sound) {
        sound->time_base = AVRational{1, audioRate};
        AVCodecParameters* a = sound->codecpar;
        a->codec_type = AVMEDIA_TYPE_AUDIO;
        a->codec_id = AV_CODEC_ID_PCM_S16LE;
        a->sample_rate = audioRate;
        a->ch_layout = AVChannelLayout AV_CHANNEL_LAYOUT_MONO;
        a->bits_per_coded_sample = 16;
        a->block_align = 2;
        a->format = AV_SAMPLE_FMT_S16;
      }
    }
    // The order is fixed: the header needs the streams described and the output open.
    ok = (audioRate <= 0 || sound) && Ff().avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && Ff().avformat_write_header(out, nullptr) >= 0;
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    // The caller's rows are tightly packed, while the file's are padded to 4 bytes: a width of 5
    // has 15 bytes coming in and 16 going out.
    const int pitch = (width * 3 + 3) & ~3;
    for (int f = 0; ok && f < frames; ++f) {
      fill(f, pixels);
      if (Ff().av_new_packet(packet, pitch * height) < 0) {
        ok = false;
        break;
      }
      for (int y = 0; y < height; ++y) {
        std::copy(pixels.begin() + size_t(y) * width * 3, pixels.begin() + size_t(y + 1) * width * 3,
                  packet->data + size_t(y) * pitch);
        // A new packet's data is uninitialised, so the padding is cleared.
        std::fill(packet->data + size_t(y) * pitch + width * 3, packet->data + size_t(y + 1) * pitch, 0);
      }
      packet->stream_index = st->index;
      packet->pts = packet->dts = Ff().av_rescale_q(f, AVRational{1, fps}, st->time_base);
      packet->duration = Ff().av_rescale_q(1, AVRational{1, fps}, st->time_base);
      packet->flags |= AV_PKT_FLAG_KEY;
      ok = Ff().av_interleaved_write_frame(out, packet) >= 0;
      Ff().av_packet_unref(packet);
      if (ok && sound) {
        // The tone's samples of this frame's time.
        const int64_t first = int64_t(f) * audioRate / fps, last = int64_t(f + 1) * audioRate / fps;
        // Both ends are counted from the start of the clip and rounded down, so rounding does not
        // add up. At 22050 Hz and 12 frames a second, frame 0 gets samples 0 to 1836 and frame 1
        // gets 1837 to 3674: 1837, then 1838 samples.
        const int count = int(last - first);
        if (count > 0 && Ff().av_new_packet(packet, count * 2) >= 0) {
          for (int i = 0; i < count; ++i) {
            // Time runs from the start of the clip, so the wave continues smoothly from one packet
            // to the next.
            const double t = double(first + i) / audioRate;
            const int16_t v = int16_t(12000 * std::sin(2 * 3.14159265358979 * 440 * t));
            packet->data[i * 2] = uint8_t(v & 0xFF);
            packet->data[i * 2 + 1] = uint8_t((v >> 8) & 0xFF);
          }
          packet->stream_index = sound->index;
          packet->pts = packet->dts = first;
          packet->duration = count;
          packet->flags |= AV_PKT_FLAG_KEY;
          ok = Ff().av_interleaved_write_frame(out, packet) >= 0;
          Ff().av_packet_unref(packet);
        }
      }
    }
    if (ok) ok = Ff().av_write_trailer(out) >= 0;
  }
  Ff().av_packet_free(&packet);
  // The context does not close its output itself, so the file is closed before the context is
  // freed; pb is null when it was not opened.
  if (out->pb) Ff().avio_closep(&out->pb);
  Ff().avformat_free_context(out);
  return ok;
}
