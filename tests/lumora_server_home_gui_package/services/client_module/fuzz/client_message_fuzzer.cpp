// Arbitrary client messages on one session: the input is split at 0xFF bytes (never part of
// UTF-8) into up to eight messages, handled in order as texts, the first as bytes when it starts
// with 0xFE. A session never fails on input, and the room it keeps is one the server can send:
// its envelope decodes back to the same room.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QWebSocket>

#include "lumora_test/event_loop.hpp"
#include "models/message/message_model.hpp"
#include "models/message/room/room_model.hpp"
#include "services/client_module/client_module.hpp"
#include "services/client_module/room_envelope_text.hpp"
#include "utils/logger.hpp"

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

const lumora::RoomModel::SharedVideoFiles& videoFiles()
{
    static const auto files =
        std::make_shared<const std::vector<lumora::VideoFileModel>>(std::vector<lumora::VideoFileModel>{
            lumora::VideoFileModel("/srv/videos/a.mkv", 1536),
            lumora::VideoFileModel("/srv/videos/Ünïcode \"quoted\".mp4", 2048, 5.0, "thumb")});
    return files;
}

const std::string kClientId = "1712345678901";
const std::string kLink = "http://192.168.77.1:41000/a1b2/video/";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // Every refused message is logged; the log goes nowhere.
    lumora::logger.configureFileOutput("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<lumora::ClientModule::Message> messages;
    std::size_t start = 0;
    while (start <= size && messages.size() < 8) {
        std::size_t end = start;
        while (end < size && data[end] != 0xFF) ++end;
        const char* text = reinterpret_cast<const char*>(data + start);
        if (messages.empty() && end > start && data[start] == 0xFE)
            messages.emplace_back(QByteArray(text + 1, qsizetype(end - start - 1)));
        else
            messages.emplace_back(QString::fromUtf8(text, qsizetype(end - start)));
        start = end + 1;
    }

    // Unconnected: what the session would send is built, then refused by the closed socket (so the
    // controller is never told of the room: that needs a sent reply).
    auto module = std::make_shared<lumora::ClientModule>(new QWebSocket(), kClientId, nullptr);
    module->setServerHandlers([]() -> QCoro::Task<lumora::RoomModel::SharedVideoFiles> { co_return videoFiles(); },
                              []() -> QCoro::Task<std::optional<std::string>> { co_return kLink; }, [] {});

    for (auto& message : messages) lumora_test::run(module->handleMessage(std::move(message)));

    const auto& room = module->room();
    if (!room.roomId().empty()) {
        // Only createRoom makes a room, from the server's list and link, named by the client id.
        require(room.roomId() == kClientId && room.linkToVideos() == kLink && room.videoFiles() == *videoFiles());
        const std::string text = lumora::roomEnvelopeText(
            lumora::MessageModel<lumora::RoomModel>(lumora::SocketAction::createRoom, true, "", "", room));
        const lumora::Json envelope = lumora::Json::parse(text);
        require(lumora::RoomModel::fromJson(envelope.at("data")) == room);
    }
    module->dispose();
    module.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
