#pragma once

#include <string>

#include <QString>

namespace lumora {

// How FFmpeg's programs are given a file of the library by name. A program's arguments are text,
// which Qt writes as UTF-8: a name that is not UTF-8 would reach FFmpeg changed and name no file.
// Such a file is named through a link of its own, with a name made of the path's hash, in the
// app's private runtime folder.
class FfmpegFileName {
public:
    // `path` as text when it is UTF-8, else the link to it; the path as text when the link cannot
    // be made (FFmpeg then says it finds no such file).
    static QString of(const std::string& path);
};

} // namespace lumora
