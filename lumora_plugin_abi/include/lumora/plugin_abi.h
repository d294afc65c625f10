/*
 * The plain C boundary between the desktop host and its native plug-ins.
 *
 * A plug-in is a shared library that exports one C function, LUMORA_PLUGIN_ENTRY_POINT, of type
 * LumoraPluginRegisterFunction. The host loads the library at start-up, looks the function up by
 * its unmangled name and calls it once with its function table and the plug-in's registrar. The
 * plug-in then installs message handlers on named channels of the registrar's messenger. Only C
 * types cross this boundary, so host and plug-in may be built by different compilers or standard
 * libraries; no C++ exception may cross it in either direction.
 *
 * Messages are opaque byte strings; method channels encode them with the standard method codec
 * (channel/standard_method_codec.hpp). Everything runs on the host's main thread.
 */
#ifndef LUMORA_PLUGIN_ABI_H
#define LUMORA_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever the table below or the meaning of a call changes. */
#define LUMORA_PLUGIN_ABI_VERSION 1u

/* The name of the function every plug-in exports. */
#define LUMORA_PLUGIN_ENTRY_POINT "lumora_plugin_register"

#if defined(_WIN32)
#define LUMORA_PLUGIN_EXPORT __declspec(dllexport)
#else
#define LUMORA_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* Results of the calls below and of the entry point. */
enum {
    LUMORA_PLUGIN_OK = 0,
    LUMORA_PLUGIN_ERROR_ABI_MISMATCH = 1, /* the plug-in was built for another ABI version */
    LUMORA_PLUGIN_ERROR_INVALID_ARGUMENT = 2,
    LUMORA_PLUGIN_ERROR_UNKNOWN_REPLY = 3, /* the message was answered already or never existed */
    LUMORA_PLUGIN_ERROR_FAILED = 4 /* the plug-in or host failed inside the call */
};

typedef struct LumoraMessenger LumoraMessenger;
typedef struct LumoraPluginRegistrar LumoraPluginRegistrar;

/* Names one received message until it is answered; answering it twice is refused. */
typedef uint64_t LumoraReplyId;

/* Called for each message on a channel. The message bytes are valid only during the call; the
 * handler answers, now or later, with exactly one send_reply(reply). */
typedef void (*LumoraMessageHandler)(const uint8_t* message, size_t size, LumoraReplyId reply, void* user_data);

/* Called once with the answer to a message sent with send(). The bytes are valid only during the
 * call. An empty answer means no handler understood the message. */
typedef void (*LumoraReplyHandler)(const uint8_t* reply, size_t size, void* user_data);

/* Called once when the host no longer needs user_data (handler replaced or removed, messenger gone,
 * reply delivered, call failed). May be NULL. */
typedef void (*LumoraReleaseFunction)(void* user_data);

/* The host's functions. Every function returns a LUMORA_PLUGIN_* result. A call given user_data
 * and a release function hands user_data over to the host, which calls release once when it is
 * done with it, also when the call fails. */
typedef struct LumoraHostApi {
    uint32_t abi_version; /* LUMORA_PLUGIN_ABI_VERSION of the host */
    uint32_t size; /* sizeof(LumoraHostApi) as the host was built */

    /* The messenger through which the plug-in's channels talk; NULL for a NULL registrar. */
    LumoraMessenger* (*registrar_messenger)(LumoraPluginRegistrar* registrar);

    /* Installs the handler of a channel, replacing (and releasing) any earlier one; a NULL
     * handler removes it. */
    int (*set_message_handler)(LumoraMessenger* messenger, const char* channel, LumoraMessageHandler handler,
                               void* user_data, LumoraReleaseFunction release);

    /* Answers a received message. */
    int (*send_reply)(LumoraMessenger* messenger, LumoraReplyId reply, const uint8_t* data, size_t size);

    /* Sends a message to the handler of a channel; on_reply (may be NULL) receives the answer. */
    int (*send)(LumoraMessenger* messenger, const char* channel, const uint8_t* message, size_t size,
                LumoraReplyHandler on_reply, void* user_data, LumoraReleaseFunction release);
} LumoraHostApi;

/* The plug-in's entry point: registers its channels and returns LUMORA_PLUGIN_OK, or an error
 * result when it cannot work with this host. */
typedef int (*LumoraPluginRegisterFunction)(const LumoraHostApi* host, LumoraPluginRegistrar* registrar);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_PLUGIN_ABI_H */
