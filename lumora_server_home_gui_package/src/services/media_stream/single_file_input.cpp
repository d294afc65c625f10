#include "services/media_stream/single_file_input.hpp"

namespace lumora {

const char* const SingleFileInput::kFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,mpegvideo,flv,asf,ogg,nut,mxf,dv,rm,wtv,"
    "h264,hevc,m4v,mjpeg,ivf,obu,vc1,yuv4mpegpipe,wav,mp3,aac,ac3,eac3,flac,"
    "srt,webvtt";

QStringList SingleFileInput::arguments(const QString& path)
{
    // "file:" keeps a name from being read as another of FFmpeg's protocols.
    return {"-protocol_whitelist", "file", "-format_whitelist", kFormats, "-i", "file:" + path};
}

} // namespace lumora
