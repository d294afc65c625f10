/*
 * Tests HostMessenger, both directly through MethodChannel and as a plug-in sees it, through the C
 * function table from HostMessenger::api() wrapped in a PluginRegistrar. Every call must get
 * exactly one reply: a handler's answer, not-implemented, or an error for a throw or for bytes
 * that do not decode. The tests also cover a plug-in answering later through a kept MethodResult,
 * reply ids that can be used once, the release callback run once for each handler's data, and
 * registration refused for another ABI version.
 */
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "channel/method_channel.hpp"
#include "channel/plugin_registrar.hpp"
#include "channel/standard_method_codec.hpp"
#include "runtime/host_messenger.hpp"
#include "runtime/host_plugin_registrar.hpp"

using namespace lumora;

namespace {

// Every reply a host-side caller received.
struct Replies {
    std::vector<MethodReply> received;
    // The callback captures this, so the Replies must outlive every reply, including one answered
    // later.
    std::function<void(const MethodReply&)> collect()
    {
        return [this](const MethodReply& reply) { received.push_back(reply); };
    }
};

// The host's messenger as a plug-in sees it, through the C function table.
class AbiMessengerTest : public testing::Test {
protected:
    // Members are built in declaration order, and each one uses the one before: the registrar
    // wraps host, plugin goes through the registrar's handle, and pluginSide uses plugin's
    // messenger. Reordering them would use members that are not yet built.
    HostMessenger host;
    HostPluginRegistrar registrar{host};
    PluginRegistrar plugin{HostMessenger::api(), registrar.handle()};
    // Both channels share the name "channel", so a call from one side reaches the handler set on
    // the other.
    MethodChannel hostSide{host, "channel"};
    MethodChannel pluginSide{plugin.messenger(), "channel"};
    Replies replies;
};

// A global, because a C release callback can only reach state through its void* or globals; the
// test using it resets it first.
int releases = 0;
void countRelease(void*)
{
    ++releases;
}
// A handler that never answers, used only to have data for countRelease to release.
void ignoreMessage(const std::uint8_t*, std::size_t, LumoraReplyId, void*) {}

} // namespace

TEST(HostMessenger, ChannelWithoutHandlerIsNotImplemented)
{
    HostMessenger host;
    Replies replies;
    MethodChannel(host, "nobody").invokeMethod("anything", {}, replies.collect());
    // Comparing whole vectors also checks that exactly one reply arrived.
    EXPECT_EQ(replies.received, std::vector{MethodReply::notImplemented()});
}

TEST(HostMessenger, MethodChannelAnswersEveryCallOnce)
{
    HostMessenger host;
    MethodChannel channel(host, "channel");
    channel.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == "echo") {
            // The first answer wins; each later answer on the same result returns false and sends
            // nothing.
            EXPECT_TRUE(result.success(call.arguments));
            EXPECT_FALSE(result.error("second"));
            EXPECT_FALSE(result.notImplemented());
        } else if (call.method == "throw") {
            // A throw before any answer becomes the error reply "handler_failed" carrying the
            // exception's message.
            throw std::runtime_error("broken");
        } else if (call.method == "answerThenThrow") {
            // A throw after answering is swallowed; the earlier success stays the only reply.
            result.success("first");
            throw std::runtime_error("late");
        } else {
            result.notImplemented();
        }
    });
    struct Case {
        std::string method;
        MethodReply reply;
    };
    const Case cases[] = {
        {"echo", MethodReply::success(EncodableList{"a", 1.5})},
        {"throw", MethodReply::error("handler_failed", "broken")},
        {"answerThenThrow", MethodReply::success("first")},
        {"other", MethodReply::notImplemented()},
    };
    for (const auto& c : cases) {
        // A fresh Replies per case, so each vector holds only that call's replies.
        Replies replies;
        channel.invokeMethod(c.method, EncodableList{"a", 1.5}, replies.collect());
        EXPECT_EQ(replies.received, std::vector{c.reply}) << c.method;
    }
}

TEST(HostMessenger, MalformedMessagesGetErrorReplies)
{
    HostMessenger host;
    MethodChannel(host, "channel").setMethodCallHandler([](const MethodCall&, MethodResult result) {
        result.success();
    });
    std::vector<ByteBuffer> raw;
    // The single byte 0xFF is not an encoded call, so the registered handler is not reached and
    // the raw reply decodes to "malformed_call".
    host.send("channel", ByteBuffer{0xFF},
              [&](std::span<const std::uint8_t> reply) { raw.emplace_back(reply.begin(), reply.end()); });
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(StandardMethodCodec::decodeReply(raw[0]).errorCode, "malformed_call");

    // A reply of one byte 9 cannot be decoded, so the caller's callback gets "malformed_reply" in
    // place of a result.
    host.setMessageHandler("garbage", [](std::span<const std::uint8_t>, BinaryReply reply) { reply(ByteBuffer{9}); });
    Replies replies;
    MethodChannel(host, "garbage").invokeMethod("m", {}, replies.collect());
    ASSERT_EQ(replies.received.size(), 1u);
    EXPECT_EQ(replies.received[0].errorCode, "malformed_reply");
}

TEST_F(AbiMessengerTest, PluginHandlerAnswersNowOrLater)
{
    std::optional<MethodResult> later;
    // Moving the MethodResult into later defers the answer; "now" is answered during invokeMethod,
    // and "later" only when later->error runs.
    pluginSide.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        if (call.method == "later")
            later.emplace(std::move(result));
        else
            result.success(call.method);
    });
    hostSide.invokeMethod("now", {}, replies.collect());
    hostSide.invokeMethod("later", {}, replies.collect());
    // Right after both calls, only the synchronous answer has arrived.
    EXPECT_EQ(replies.received, std::vector{MethodReply::success("now")});
    ASSERT_TRUE(later);
    later->error("late", "answered later");
    EXPECT_EQ(replies.received.back(), MethodReply::error("late", "answered later"));
    EXPECT_EQ(replies.received.size(), 2u);
}

TEST_F(AbiMessengerTest, ReplyIdsAreAnsweredOnlyOnce)
{
    std::optional<LumoraReplyId> id;
    const auto& api = HostMessenger::api();
    // A raw C handler that stores its reply id through the data pointer and answers nothing; no
    // release callback is given.
    ASSERT_EQ(api.set_message_handler(
                  host.handle(), "raw",
                  [](const std::uint8_t*, std::size_t, LumoraReplyId reply, void* data) {
                      *static_cast<std::optional<LumoraReplyId>*>(data) = reply;
                  },
                  &id, nullptr),
              LUMORA_PLUGIN_OK);
    MethodChannel(host, "raw").invokeMethod("m", {}, replies.collect());
    ASSERT_TRUE(id);
    const auto reply = StandardMethodCodec::encodeReply(MethodReply::success(true));
    EXPECT_EQ(api.send_reply(host.handle(), *id, reply.data(), reply.size()), LUMORA_PLUGIN_OK);
    // The first send_reply used up the id, so a second one with it is refused, like the id 999
    // that was never issued.
    EXPECT_EQ(api.send_reply(host.handle(), *id, reply.data(), reply.size()), LUMORA_PLUGIN_ERROR_UNKNOWN_REPLY);
    EXPECT_EQ(api.send_reply(host.handle(), 999, reply.data(), reply.size()), LUMORA_PLUGIN_ERROR_UNKNOWN_REPLY);
    // The refused replies reach no caller: only the accepted one arrives.
    EXPECT_EQ(replies.received, std::vector{MethodReply::success(true)});
}

TEST_F(AbiMessengerTest, PluginCallsHostHandlers)
{
    hostSide.setMethodCallHandler([](const MethodCall& call, MethodResult result) { result.success(call.arguments); });
    pluginSide.invokeMethod("echo", "from the plug-in", replies.collect());
    // A plug-in's call to a channel with no host handler gets not-implemented, as it would from
    // the host side.
    MethodChannel(plugin.messenger(), "nobody").invokeMethod("m", {}, replies.collect());
    EXPECT_EQ(replies.received, (std::vector{MethodReply::success("from the plug-in"), MethodReply::notImplemented()}));
}

TEST(HostMessengerAbi, ReleasesPluginDataOnceWhenDone)
{
    const auto& api = HostMessenger::api();
    releases = 0;
    {
        HostMessenger host;
        api.set_message_handler(host.handle(), "a", ignoreMessage, nullptr, countRelease);
        // Setting a handler for a name that already has one releases the data of the handler it
        // replaces.
        api.set_message_handler(host.handle(), "a", ignoreMessage, nullptr, countRelease); // replaces the first
        EXPECT_EQ(releases, 1);
        // A null handler removes the current one and releases its data.
        api.set_message_handler(host.handle(), "a", nullptr, nullptr, nullptr); // removes the second
        EXPECT_EQ(releases, 2);
        EXPECT_FALSE(host.hasHandler("a"));
        api.set_message_handler(host.handle(), "b", ignoreMessage, nullptr, countRelease);
        // A failing call still hands its data over.
        EXPECT_EQ(api.set_message_handler(host.handle(), nullptr, ignoreMessage, nullptr, countRelease),
                  LUMORA_PLUGIN_ERROR_INVALID_ARGUMENT);
        EXPECT_EQ(releases, 3);
    }
    // Destroying the messenger releases the data of every handler still set, here only that of
    // "b", which brings the count to four.
    EXPECT_EQ(releases, 4); // the messenger's end releases the handler of "b"
}

TEST(HostMessengerAbi, PluginRefusesAnotherAbiVersion)
{
    HostMessenger host;
    HostPluginRegistrar registrar(host);
    auto newer = HostMessenger::api();
    newer.abi_version = LUMORA_PLUGIN_ABI_VERSION + 1;
    bool registered = false;
    // The lambda captures nothing, so it reaches `registered` through this static pointer.
    static bool* flag = &registered;
    const auto registerWith = [](PluginRegistrar&) { *flag = true; };
    // A table one ABI version ahead, and a null table, are both refused before registerWith runs.
    EXPECT_EQ(PluginRegistrar::registerPlugin(&newer, registrar.handle(), registerWith),
              LUMORA_PLUGIN_ERROR_ABI_MISMATCH);
    EXPECT_EQ(PluginRegistrar::registerPlugin(nullptr, registrar.handle(), registerWith),
              LUMORA_PLUGIN_ERROR_INVALID_ARGUMENT);
    EXPECT_FALSE(registered);
    EXPECT_EQ(PluginRegistrar::registerPlugin(&HostMessenger::api(), registrar.handle(), registerWith),
              LUMORA_PLUGIN_OK);
    EXPECT_TRUE(registered);
}
