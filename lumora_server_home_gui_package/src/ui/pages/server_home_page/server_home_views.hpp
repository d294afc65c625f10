#pragma once

#include <QUrl>

class QQmlEngine;

namespace lumora {

// Makes the home page (module Lumora.ServerHome, with Lumora.Common) available to a QML engine.
// The page is `ServerHomePage { viewModel: ...; snackMessages: ... }`, at pageUrl.
class ServerHomeViews {
public:
    static void setUp(QQmlEngine& engine);
    static QUrl pageUrl();
};

} // namespace lumora
