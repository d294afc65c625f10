/*
 * Decodes a video stream at several positions and scales each decoded frame to the configured
 * width in full-range 4:2:0. It keeps the first picture whose lit share reaches kLitShare, or else
 * the brightest one seen. That picture is turned upright by the stream's display-matrix rotation,
 * encoded as a single MJPEG frame, written to a temporary file and renamed. write drives the whole
 * process; scaled, litShare, turned and writeJpeg each take one frame and return a new frame or a
 * result, and the unique_ptr aliases free the libav objects on every early return.
 */
#include "thumbnail_maker.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace lumora_media_probe {

namespace {

// Deleters that let unique_ptr free libav objects on each early return.
struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// The share of luma samples brighter than the dark limit, in a full-range 8-bit luma plane.
double litShare(const AVFrame* picture)
{
    // Example: a 100×100 picture with 600 samples above kDarkLuma gives 0.06, which reaches
    // kLitShare (0.05) and counts as lit.
    std::size_t lit = 0;
    for (int y = 0; y < picture->height; ++y) {
        // Rows start linesize bytes apart, which can exceed the width because of padding.
        const uint8_t* row = picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0];
        for (int x = 0; x < picture->width; ++x) lit += row[x] > ThumbnailMaker::kDarkLuma;
    }
    const double samples = double(picture->width) * picture->height;
    // A picture with no area counts as fully dark.
    return samples > 0 ? double(lit) / samples : 0;
}

// How many quarter turns counterclockwise players turn the stream's pictures to show them: phones
// record upright videos as landscape pictures with a display matrix that turns them.
int quarterTurnsOf(const AVStream* stream)
{
    std::size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is 3×3 int32 values; side data that is missing or shorter means no turn.
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(degrees)) return 0;
    // Rounds to whole quarter turns and folds the result into 0..3; for example, -90 degrees gives
    // -1, and (-1 % 4 + 4) % 4 = 3.
    return (int(std::lround(degrees / 90)) % 4 + 4) % 4;
}

// The decoded frame scaled so that, once turned by `quarterTurns`, it is `width` wide, in the
// JPEG encoder's full-range 4:2:0.
Frame scaled(const AVFrame* frame, int width, int quarterTurns)
{
    // A frame without size gives no picture.
    if (frame->width <= 0 || frame->height <= 0) return nullptr;
    double aspect = double(frame->width) / frame->height;
    // Non-square pixels are allowed for: 720×576 with a sample aspect of 16:15 gives 1.25 × 1.0667
    // ≈ 1.333.
    if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0)
        aspect *= av_q2d(frame->sample_aspect_ratio);
    const bool sideways = quarterTurns % 2 != 0;
    // `width` is the width after turning, so a sideways picture uses the inverse aspect.
    if (sideways) aspect = 1 / aspect;
    // The height is rounded and then forced even, with at least 2, because 4:2:0 and turned need
    // even sides. Example: width 320 at aspect 9:16 gives 568.9, which rounds to 569 and is cut to
    // 568.
    const int height = std::max(2, int(std::lround(width / aspect)) & ~1);
    // Pictures more than four times taller than wide are refused.
    if (height > 4 * width) return nullptr;
    Frame out(av_frame_alloc());
    out->format = AV_PIX_FMT_YUVJ420P;
    // The picture is stored unturned, so a sideways one swaps its sides here.
    out->width = sideways ? height : width;
    out->height = sideways ? width : height;
    out->color_range = AVCOL_RANGE_JPEG;
    if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
    std::unique_ptr<SwsContext, ScaleFree> scale(
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), out->width, out->height,
                       AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale) return nullptr;
    // The whole source height is scaled in one slice.
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, out->data, out->linesize) <= 0)
        return nullptr;
    return out;
}

// A 4:2:0 picture with even sides turned counterclockwise by `quarterTurns`.
Frame turned(const AVFrame* picture, int quarterTurns)
{
    Frame out(av_frame_alloc());
    out->format = picture->format;
    out->color_range = picture->color_range;
    out->width = quarterTurns % 2 ? picture->height : picture->width;
    out->height = quarterTurns % 2 ? picture->width : picture->height;
    if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
    // There are three planes; the chroma planes of 4:2:0 are half size on each side.
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const int width = picture->width >> shift;
        const int height = picture->height >> shift;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = picture->data[plane] + std::ptrdiff_t(y) * picture->linesize[plane];
            for (int x = 0; x < width; ++x) {
                int toX = x;
                int toY = y;
                switch (quarterTurns) {
                // In a quarter turn counterclockwise, column x becomes row width-1-x. Example: in
                // a 4×2 picture, the top-left sample (0,0) goes to (0,3), the bottom-left of the
                // 2×4 result.
                case 1: toX = y, toY = width - 1 - x; break;
                case 2: toX = width - 1 - x, toY = height - 1 - y; break;
                case 3: toX = height - 1 - y, toY = x; break;
                default: break;
                }
                // Writes use the output plane's own linesize, since the turned rows have a
                // different length.
                out->data[plane][std::ptrdiff_t(toY) * out->linesize[plane] + toX] = row[x];
            }
        }
    }
    return out;
}

bool writeJpeg(const AVFrame* picture, const std::string& path)
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!encoder) return false;
    CodecContext context(avcodec_alloc_context3(encoder));
    context->width = picture->width;
    context->height = picture->height;
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    context->color_range = AVCOL_RANGE_JPEG;
    // The encoder needs a time base before avcodec_open2 succeeds.
    context->time_base = {1, 25};
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // With AV_CODEC_FLAG_QSCALE, global_quality sets a fixed quantiser of 4, expressed in lambda
    // units, instead of a bitrate.
    context->global_quality = FF_QP2LAMBDA * 4;
    if (avcodec_open2(context.get(), encoder, nullptr) < 0) return false;
    Frame frame(av_frame_clone(picture));
    // The quantiser is carried on the frame as well, since that is where it is read for each
    // frame.
    frame->quality = context->global_quality;
    frame->pts = 0;
    Packet packet(av_packet_alloc());
    // Sending null flushes the encoder, so the one packet is ready to receive.
    if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_send_frame(context.get(), nullptr) < 0
        || avcodec_receive_packet(context.get(), packet.get()) < 0)
        return false;

    // Written beside the target and renamed, so a reader never sees half a picture.
    const std::string partial = path + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(packet->data, 1, std::size_t(packet->size), file) == std::size_t(packet->size);
    // fclose is checked because buffered write errors can appear only there; on any failure the
    // partial file is removed and the target is left as it was.
    if (std::fclose(file) != 0 || !written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace

bool ThumbnailMaker::write(AVFormatContext* input, int streamIndex, const std::string& path) const
{
    // streamIndex must be a valid index into input->streams.
    AVStream* stream = input->streams[streamIndex];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return false;
    CodecContext context(avcodec_alloc_context3(decoder));
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return false;
    // Several helpers run side by side, each on one core.
    context->thread_count = 1;
    if (avcodec_open2(context.get(), decoder, nullptr) < 0) return false;
    // Packets of every other stream are discarded by the demuxer.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const int quarterTurns = quarterTurnsOf(stream);
    // Only the chosen picture is turned; candidates stay unturned while they are compared.
    const auto write = [&](const AVFrame* picture) {
        if (quarterTurns == 0) return writeJpeg(picture, path);
        const Frame upright = turned(picture, quarterTurns);
        return upright && writeJpeg(upright.get(), path);
    };
    // An unknown or non-positive duration becomes 0: there is no seeking, and only one pass is
    // made from the current position.
    const int64_t length = input->duration > 0 ? input->duration : 0;
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    Frame best;
    double bestShare = -1;
    for (const double position : kPositions) {
        // Positions are in AV_TIME_BASE units; for example, a 60 s input at 0.1 gives a target of
        // 6,000,000.
        const auto target = int64_t(double(length) * position);
        // Seeks to the nearest point at or before the target. A failed seek skips any later
        // position, but at the first position decoding goes on from wherever the input is.
        if (length > 0 && avformat_seek_file(input, -1, INT64_MIN, target, target, 0) < 0 && position > kPositions[0])
            continue;
        // Flushing drops frames decoded before the seek.
        avcodec_flush_buffers(context.get());
        int decoded = 0;
        int packets = 0;
        // Packets of a broken stream that never give a frame end the position too.
        while (decoded < kFramesPerPosition && packets < 500) {
            const int result = av_read_frame(input, packet.get());
            if (result < 0) {
                // At end of input, sending null drains the frames still held by the decoder.
                avcodec_send_packet(context.get(), nullptr);
            } else {
                ++packets;
                const bool ours = packet->stream_index == streamIndex;
                if (ours) avcodec_send_packet(context.get(), packet.get());
                av_packet_unref(packet.get());
                // After a packet of another stream, the next packet is read.
                if (!ours) continue;
            }
            bool drained = false;
            while (decoded < kFramesPerPosition) {
                const int got = avcodec_receive_frame(context.get(), frame.get());
                // AVERROR_EOF means the decoder is empty; any other negative result, such as
                // EAGAIN, only needs more packets.
                if (got == AVERROR_EOF) drained = true;
                if (got < 0) break;
                ++decoded;
                Frame picture = scaled(frame.get(), _width, quarterTurns);
                // The frame is unreferenced so the next avcodec_receive_frame can reuse it.
                av_frame_unref(frame.get());
                if (!picture) continue;
                const double share = litShare(picture.get());
                // The first lit picture ends the search at once.
                if (share >= kLitShare) return write(picture.get());
                // bestShare starts at -1, so the first scaled picture is always kept; on a tie the
                // earlier picture stays.
                if (share > bestShare) {
                    bestShare = share;
                    best = std::move(picture);
                }
            }
            // A read error or a drained decoder ends this position.
            if (result < 0 || drained) break;
        }
        // Without a known length, only one pass is made.
        if (length <= 0) break;
    }
    // Dark throughout: the least dark picture seen is still better than none.
    return best && write(best.get());
}

} // namespace lumora_media_probe
