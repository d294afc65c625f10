#pragma once

class QQmlEngine;

namespace lumora {

// Makes the module Lumora.Common (themes, building blocks, splash, loaders, message card, texts)
// and the embedded font available to a QML engine. Call once per engine before loading a view.
class CommonViews {
public:
    static constexpr auto fontFamily = "PlusJakartaSans";

    static void setUp(QQmlEngine& engine);
    // Loads the embedded font (once) and makes "PlusJakartaSans" resolve to it.
    static void loadFonts();
};

} // namespace lumora
