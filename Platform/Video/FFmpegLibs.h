#pragma once
// FFmpeg's libraries are loaded when a video is first opened or written, not
// with the program: loading and relocating them and the hundred libraries
// more that they bring in took a good part of the start to the main menu,
// which plays no video in most starts. The functions used are looked up once,
// by name, in the libraries of the major versions this program was built
// against.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#define KAVEL_FFMPEG_FUNCTIONS(X)                                                                          \
  X(avutil, av_log_set_level)                                                                                \
  X(avutil, av_max_alloc)                                                                                    \
  X(avutil, av_frame_alloc)                                                                                  \
  X(avutil, av_frame_free)                                                                                   \
  X(avutil, av_frame_unref)                                                                                  \
  X(avutil, av_sample_fmt_is_planar)                                                                         \
  X(avutil, av_get_packed_sample_fmt)                                                                        \
  X(avutil, av_rescale_q)                                                                                    \
  X(swscale, sws_getContext)                                                                                 \
  X(swscale, sws_scale)                                                                                      \
  X(swscale, sws_freeContext)                                                                                \
  X(avcodec, avcodec_alloc_context3)                                                                         \
  X(avcodec, avcodec_free_context)                                                                           \
  X(avcodec, avcodec_parameters_to_context)                                                                  \
  X(avcodec, avcodec_open2)                                                                                  \
  X(avcodec, avcodec_send_packet)                                                                            \
  X(avcodec, avcodec_receive_frame)                                                                          \
  X(avcodec, avcodec_flush_buffers)                                                                          \
  X(avcodec, av_packet_alloc)                                                                                \
  X(avcodec, av_packet_free)                                                                                 \
  X(avcodec, av_packet_unref)                                                                                \
  X(avcodec, av_new_packet)                                                                                  \
  X(avformat, avformat_open_input)                                                                           \
  X(avformat, avformat_find_stream_info)                                                                     \
  X(avformat, av_find_best_stream)                                                                           \
  X(avformat, avformat_close_input)                                                                          \
  X(avformat, av_read_frame)                                                                                 \
  X(avformat, av_seek_frame)                                                                                 \
  X(avformat, avformat_alloc_output_context2)                                                                \
  X(avformat, avformat_new_stream)                                                                           \
  X(avformat, avformat_write_header)                                                                         \
  X(avformat, av_interleaved_write_frame)                                                                    \
  X(avformat, av_write_trailer)                                                                              \
  X(avformat, avformat_free_context)                                                                         \
  X(avformat, avio_open)                                                                                     \
  X(avformat, avio_closep)

struct FFmpegLibs {
#define KAVEL_FFMPEG_POINTER(lib, name) decltype(&::name) name = nullptr;
  KAVEL_FFMPEG_FUNCTIONS(KAVEL_FFMPEG_POINTER)
#undef KAVEL_FFMPEG_POINTER
};

// The functions, the libraries loaded at the first call (from any thread);
// null when a library or a function is missing (said once on the error
// output): no video can then be opened or written.
const FFmpegLibs* LoadFFmpeg();
// The functions once LoadFFmpeg has given them (an open decoder, a writer
// past its check).
inline const FFmpegLibs& Ff() { return *LoadFFmpeg(); }
