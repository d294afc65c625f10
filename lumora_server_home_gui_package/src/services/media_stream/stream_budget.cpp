/*
 * Counts running streams in a shared State, both in total and per client address, and hands out
 * Places whose destruction gives the counts back. A Place holds only a weak pointer to the State,
 * so a Place that outlives its StreamBudget finds the State gone and changes nothing. limitsFor()
 * derives the bounds from cores and memory, then lets the environment and the caller override
 * them.
 */
#include "services/media_stream/stream_budget.hpp"

#include <unistd.h>

#include <algorithm>
#include <thread>

namespace lumora {

namespace {

int positiveSetting(const char* name)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    // An unset, non-numeric, zero or negative value gives 0, which keeps the default.
    return ok && value > 0 ? value : 0;
}

} // namespace

StreamBudget::Limits StreamBudget::limitsFor(Limits chosen)
{
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const qint64 memory = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    Limits limits;
    // With 8 cores and 16 GiB, min(16, 256) gives 16; with 1 core and 100 MiB, min(2, 1) gives 1,
    // raised to 2.
    limits.total = std::max(2, int(std::min<qint64>(qint64(cores) * kStreamsPerCore, memory / kMemoryPerStream)));
    limits.perClient = kDefaultPerClient;
    if (const int total = positiveSetting("LUMORA_STREAM_LIMIT")) limits.total = total;
    if (const int perClient = positiveSetting("LUMORA_STREAM_LIMIT_PER_CLIENT")) limits.perClient = perClient;
    if (chosen.total > 0) limits.total = chosen.total;
    if (chosen.perClient > 0) limits.perClient = chosen.perClient;
    // The per-client bound never exceeds the total: a total of 2 with the default of 3 gives 2.
    limits.perClient = std::min(limits.perClient, limits.total);
    return limits;
}

StreamBudget::StreamBudget(Limits limits) : _state(std::make_shared<State>(State{.limits = limits})) {}

QString StreamBudget::_keyOf(const QHostAddress& client)
{
    // An IPv4 client reaching an IPv6 socket is still the same client.
    bool isIPv4 = false;
    const quint32 ipv4 = client.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : client.toString();
}

bool StreamBudget::hasRoom(const QHostAddress& client) const
{
    const auto found = _state->byClient.find(_keyOf(client));
    const int ofClient = found == _state->byClient.end() ? 0 : found->second;
    return _state->running < _state->limits.total && ofClient < _state->limits.perClient;
}

StreamBudget::Place StreamBudget::take(const QHostAddress& client)
{
    const QString key = _keyOf(client);
    // operator[] creates an entry at 0 for a new client, which a refusal erases again.
    int& ofClient = _state->byClient[key];
    if (_state->running >= _state->limits.total || ofClient >= _state->limits.perClient) {
        if (ofClient == 0) _state->byClient.erase(key);
        return nullptr;
    }
    // Held's destructor undoes exactly these two counts.
    ++_state->running;
    ++ofClient;
    // Frees the place when the last copy goes.
    struct Held {
        std::weak_ptr<State> state;
        QString client;
        Held(std::weak_ptr<State> of, QString key) : state(std::move(of)), client(std::move(key)) {}
        // With copying deleted, only shared_ptr copies exist, and the destructor runs once per
        // place.
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held()
        {
            const auto held = state.lock();
            if (!held) return;
            --held->running;
            const auto found = held->byClient.find(client);
            // An entry reaching 0 is removed, so the map holds only clients with running streams.
            if (found != held->byClient.end() && --found->second == 0) held->byClient.erase(found);
        }
    };
    return std::make_shared<Held>(_state, key);
}

} // namespace lumora
