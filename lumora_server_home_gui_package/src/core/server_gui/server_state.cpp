/*
 * Builds, compares, hashes and prints the state the server controller publishes. copyWith starts
 * from a copy, so every field a change omits keeps its value and its shared list, and each list a
 * change names is wrapped into a new shared, read-only one. Equality takes two lists as equal when
 * both states hold the very same list or lists with equal elements. Entries and sessions compare
 * and hash by the address they point to, while video descriptions use their own equality and hash.
 */
#include "core/server_gui/server_state.hpp"

#include "utils/hashing.hpp"
#include "utils/text_form.hpp"

namespace lumora {

namespace {

// The list is moved into a new shared, read-only list, so later copies of the state share it
// without copying it.
template <class List>
std::shared_ptr<const List> share(List list)
{
    return std::make_shared<const List>(std::move(list));
}

template <class T>
bool sameElements(const std::shared_ptr<const std::vector<T>>& a, const std::shared_ptr<const std::vector<T>>& b)
{
    // Both states hold the same list, or both hold none, for instance after a copyWith that did
    // not touch it, so no element is looked at.
    if (a == b) return true;
    // A missing list equals only another missing one, for instance videoFiles not yet described in
    // one state and described in the other.
    if (!a || !b) return false;
    return *a == *b;
}

template <class T, class Hash>
std::size_t orderedHash(const std::vector<T>& list, Hash elementHash)
{
    // The length seeds the hash and each element is folded in turn, so lists holding the same
    // elements in another order usually hash apart.
    std::size_t seed = list.size();
    for (const auto& element : list) seed = hashFields(seed, elementHash(element));
    return seed;
}

} // namespace

// Files and sessions start as empty lists, never null, so files() and clientModules() can
// dereference them; videoFiles stays null until the files are described.
ServerState::ServerState() : _files(share(Files())), _clientModules(share(ClientModules())) {}

ServerState ServerState::copyWith(const Changes& c) const
{
    ServerState next = *this;
    next.setBaseFields(changed(c.status, status()), changed(c.message, message()));
    if (c.currentDirectory) next._currentDirectory = *c.currentDirectory;
    next._serverRunning = changed(c.serverRunning, _serverRunning);
    if (c.files) next._files = share(*c.files);
    if (c.clientModules) next._clientModules = share(*c.clientModules);
    // An empty optional clears the list to null, which means not yet described, while a filled one
    // is shared anew, even when it is empty.
    if (c.videoFiles) next._videoFiles = *c.videoFiles ? share(**c.videoFiles) : nullptr;
    if (c.uniqueKey) next._uniqueKey = *c.uniqueKey;
    next._recognizeFiles = changed(c.recognizeFiles, _recognizeFiles);
    if (c.linkToVideo) next._linkToVideo = *c.linkToVideo;
    if (c.webPlayerUrl) next._webPlayerUrl = *c.webPlayerUrl;
    next._folderAvailable = changed(c.folderAvailable, _folderAvailable);
    return next;
}

bool ServerState::operator==(const ServerState& other) const
{
    // Shared pointers compare by identity, which is what entries and sessions need.
    return BaseStateI::operator==(other) && _currentDirectory == other._currentDirectory
           && _serverRunning == other._serverRunning && sameElements(_files, other._files)
           && sameElements(_clientModules, other._clientModules) && sameElements(_videoFiles, other._videoFiles)
           && _uniqueKey == other._uniqueKey && _recognizeFiles == other._recognizeFiles
           && _linkToVideo == other._linkToVideo && _webPlayerUrl == other._webPlayerUrl
           && _folderAvailable == other._folderAvailable;
}

std::size_t ServerState::hash() const
{
    // Entries and sessions hash by the address they hold, which matches their comparison by
    // identity.
    const auto pointerHash = [](const auto& p) { return std::hash<const void*>{}(p.get()); };
    // Each optional adds its value, or an empty string, and also whether it is present, so an
    // absent directory and an empty-string directory hash apart.
    return hashFields(std::string_view("ServerState"), static_cast<int>(status()), message(),
                      _currentDirectory.value_or(""), _currentDirectory.has_value(), _serverRunning,
                      orderedHash(*_files, pointerHash), orderedHash(*_clientModules, pointerHash),
                      _videoFiles ? orderedHash(*_videoFiles, [](const auto& v) { return v.hash(); }) : 0,
                      _uniqueKey ? _uniqueKey->hash() : 0, _recognizeFiles, _linkToVideo.value_or(""),
                      _linkToVideo.has_value(), _webPlayerUrl.value_or(""), _webPlayerUrl.has_value(),
                      _folderAvailable);
}

std::string ServerState::toString() const
{
    std::string files = "[";
    // A separator is added only once something follows the opening bracket, so no files give "[]"
    // and two files give "[File: 'a', File: 'b']".
    for (const auto& entry : *_files)
        files += (files.size() > 1 ? ", " : "") + std::string("File: '") + entry->path + "'";
    files += "]";
    std::string sessions = "[";
    // A session prints as a fixed placeholder, so only the count of sessions shows.
    for (std::size_t i = 0; i < _clientModules->size(); ++i)
        sessions += (i ? ", " : "") + std::string("Instance of 'ClientModule'");
    sessions += "]";
    return "ServerState(status: " + textOf(status()) + ", message: " + message()
           + ", currentDirectory: " + textOf(_currentDirectory) + ", serverRunning: " + textOf(_serverRunning)
           + ", files: " + files + ", clientModules: " + sessions
           + ", videoFiles: " + (_videoFiles ? textOf(*_videoFiles) : "null") + ", uniqueKey: " + textOf(_uniqueKey)
           + ", recognizeFiles: " + textOf(_recognizeFiles) + ", linkToVideo: " + textOf(_linkToVideo) + ")";
}

} // namespace lumora
