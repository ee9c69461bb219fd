// FFmpeg's libraries, opened on first use rather than at program start: loading them
// and the codec libraries they depend on took about 70 ms of every start of the saver,
// while only a video recording or a movie background needs them. The headers still give
// every type and prototype; the functions are reached through this table.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace platform::ffmpeg {

#define VYREL2_FFMPEG_FUNCTIONS(X)            \
  X(avutil, av_log_set_level)                 \
  X(avutil, av_opt_set)                       \
  X(avutil, av_frame_alloc)                   \
  X(avutil, av_frame_free)                    \
  X(avutil, av_frame_get_buffer)              \
  X(avutil, av_frame_make_writable)           \
  X(avutil, av_frame_unref)                   \
  X(avutil, av_frame_move_ref)                \
  X(avutil, av_frame_ref)                     \
  X(avutil, av_malloc)                        \
  X(avutil, av_free)                          \
  X(avutil, av_dict_set)                      \
  X(avutil, av_dict_free)                     \
  X(avutil, av_strerror)                      \
  X(avutil, av_rescale_q)                     \
  X(avutil, av_pix_fmt_desc_get)              \
  X(avutil, av_channel_layout_default)        \
  X(avutil, av_channel_layout_uninit)         \
  X(avutil, av_channel_layout_copy)           \
  X(avutil, av_display_rotation_get)          \
  X(avcodec, avcodec_find_decoder)            \
  X(avcodec, avcodec_parameters_to_context)   \
  X(avcodec, avcodec_send_packet)             \
  X(avcodec, avcodec_receive_frame)           \
  X(avcodec, avcodec_flush_buffers)           \
  X(avcodec, av_packet_unref)                 \
  X(avcodec, av_packet_move_ref)              \
  X(avcodec, avcodec_find_encoder)            \
  X(avcodec, avcodec_alloc_context3)          \
  X(avcodec, avcodec_open2)                   \
  X(avcodec, avcodec_free_context)            \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, avcodec_send_frame)              \
  X(avcodec, avcodec_receive_packet)          \
  X(avcodec, av_packet_alloc)                 \
  X(avcodec, av_packet_free)                  \
  X(avcodec, av_packet_rescale_ts)            \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_new_stream)            \
  X(avformat, avformat_write_header)          \
  X(avformat, avformat_free_context)          \
  X(avformat, av_interleaved_write_frame)     \
  X(avformat, av_write_trailer)               \
  X(avformat, avio_open2)                     \
  X(avformat, avio_closep)                    \
  X(avformat, avformat_alloc_context)         \
  X(avformat, avformat_open_input)            \
  X(avformat, avformat_find_stream_info)      \
  X(avformat, avformat_close_input)           \
  X(avformat, avformat_seek_file)             \
  X(avformat, av_seek_frame)                  \
  X(avformat, av_find_best_stream)            \
  X(avformat, av_read_frame)                  \
  X(avformat, av_probe_input_buffer2)         \
  X(avformat, avio_alloc_context)             \
  X(avformat, avio_context_free)              \
  X(avformat, av_stream_get_side_data)        \
  X(swscale, sws_getContext)                  \
  X(swscale, sws_getCachedContext)            \
  X(swscale, sws_scale)                       \
  X(swscale, sws_freeContext)                 \
  X(swscale, sws_setColorspaceDetails)        \
  X(swscale, sws_getCoefficients)             \
  X(swresample, swr_alloc_set_opts2)          \
  X(swresample, swr_init)                     \
  X(swresample, swr_convert)                  \
  X(swresample, swr_get_out_samples)          \
  X(swresample, swr_free)

struct Library {
#define VYREL2_FFMPEG_POINTER(lib, name) decltype(&::name) name = nullptr;
  VYREL2_FFMPEG_FUNCTIONS(VYREL2_FFMPEG_POINTER)
#undef VYREL2_FFMPEG_POINTER
};

// The libraries of the major versions the program was built with, opened once and kept
// for the life of the process; null when one of them or one of its functions is missing,
// with the reason in *error (the same reason on every later call).
const Library* library(std::string* error);

}  // namespace platform::ffmpeg
