import QtQuick

// The window content while the application starts: its own page, independent of the
// application's theme and texts, on a transparent base.
Item {
    id: root

    readonly property alias view: splash

    SplashView {
        id: splash
        anchors.fill: parent
    }
}
