#pragma once

#include <QString>
#include <QStringList>

namespace lumora {

// How every FFmpeg program the app runs on a file of the library (ffprobe, a stream, a subtitle
// conversion) is given that file, so it reads that file alone: a playlist (HLS), a concatenation
// list, an image sequence or any other format that opens further files, or a protocol other than
// the file itself, is refused. A file named like a film may be anything, and some formats name
// other files by absolute path, which would be served as if they were in the folder.
//
// The file is named through the file protocol, with FFmpeg's own whitelists: the input may use
// no other protocol, and only demuxers that read one file are tried. (Handing FFmpeg an open
// descriptor instead, as the media helper does, would need the "fd" protocol of FFmpeg 6;
// through a pipe the input cannot seek, which a stream from a time and a file whose index is at
// its end both need.)
class SingleFileInput {
public:
    // The demuxers tried: the media helper's (containers of video files and raw streams) and the
    // two subtitle formats of the files beside a film.
    static const char* const kFormats;

    // The input options and "-i" for `path`; options for the input itself (a start time) go before.
    static QStringList arguments(const QString& path);
};

} // namespace lumora
