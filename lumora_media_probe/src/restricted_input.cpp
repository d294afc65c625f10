/*
 * Opens one regular file by descriptor and hands its bytes to libavformat through a custom I/O
 * context whose read and seek callbacks work only on that descriptor, so the demuxer never opens
 * anything by name. The constructor works in a fixed order: it opens and checks the file,
 * allocates the buffer, the I/O context and the format context, installs the refusing io_open
 * hook, opens the input under a format whitelist and an empty protocol whitelist, and then reads
 * the stream information. Each failure path and the destructor call _release, which frees
 * whichever of these exist.
 */
#include "restricted_input.hpp"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace lumora_media_probe {

namespace {

// Size in bytes (65536) of the buffer handed to avio_alloc_context.
constexpr int kBufferSize = 64 * 1024;

std::string errorText(int code)
{
    // Zero-filled so the buffer always holds a terminated string.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int readPacket(void* opaque, uint8_t* buffer, int size)
{
    // opaque is the address of the owning object's _fd; the class can be neither copied nor moved,
    // so that address stays valid while the context uses it.
    const int fd = *static_cast<int*>(opaque);
    ssize_t got;
    // A read interrupted by a signal is retried rather than reported as an error.
    do got = ::read(fd, buffer, std::size_t(size));
    while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    // Zero bytes means end of file, which libavformat expects as AVERROR_EOF rather than 0.
    return got == 0 ? AVERROR_EOF : int(got);
}

int64_t seekTo(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    // AVSEEK_SIZE asks for the total size, answered from fstat without moving the file offset.
    if (whence & AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is stripped so that only SEEK_SET, SEEK_CUR or SEEK_END reaches lseek.
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

// Every nested open (a playlist's entries, a reference movie's other files, subtitle side files)
// is refused: the helper reads the one file it was given and nothing else.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

} // namespace

const char* const RestrictedInput::kAllowedFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,mpegvideo,flv,asf,ogg,nut,mxf,dv,rm,wtv,"
    "h264,hevc,m4v,mjpeg,ivf,obu,vc1,yuv4mpegpipe,wav,mp3,aac,ac3,eac3,flac";

RestrictedInput::RestrictedInput(const std::string& path)
{
    // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer; it is cleared once
    // the file is known to be regular.
    do _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (_fd < 0 && errno == EINTR);
    if (_fd < 0) throw std::runtime_error("cannot open the file: " + errorText(AVERROR(errno)));
    struct stat status {};
    // A FIFO or device named like a video would block or never end.
    if (::fstat(_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(_fd);
        throw std::runtime_error("not a regular file");
    }
    ::fcntl(_fd, F_SETFL, ::fcntl(_fd, F_GETFL) & ~O_NONBLOCK);

    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    // If av_malloc failed, _io stays null and the allocation check below throws.
    _io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, &_fd, readPacket, nullptr, seekTo) : nullptr;
    _context = avformat_alloc_context();
    if (!_io || !_context) {
        // Until avio_alloc_context succeeds, the buffer belongs to nothing; afterwards _release
        // frees it through _io->buffer.
        if (!_io) av_free(buffer);
        _release();
        throw std::runtime_error("out of memory");
    }
    _context->pb = _io;
    // Marks pb as owned by the caller, so avformat_close_input leaves it for _release to free.
    _context->flags |= AVFMT_FLAG_CUSTOM_IO;
    _context->io_open = refuseOpen;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kAllowedFormats, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // The URL is null because the bytes come only from pb.
    int result = avformat_open_input(&_context, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        // A failed open frees the context.
        _context = nullptr;
        _release();
        throw std::runtime_error("not a video file this helper reads: " + errorText(result));
    }
    result = avformat_find_stream_info(_context, nullptr);
    if (result < 0) {
        _release();
        throw std::runtime_error("cannot read the streams: " + errorText(result));
    }
}

RestrictedInput::~RestrictedInput()
{
    _release();
}

void RestrictedInput::_release()
{
    // The format context refers to pb, so it is closed before the I/O context is freed.
    if (_context) avformat_close_input(&_context);
    if (_io) {
        // The buffer is freed through _io->buffer because libavformat may have replaced the one
        // allocated in the constructor.
        av_freep(&_io->buffer);
        avio_context_free(&_io);
    }
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}

} // namespace lumora_media_probe
