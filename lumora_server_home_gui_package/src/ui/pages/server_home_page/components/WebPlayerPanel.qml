import QtQuick
import Lumora.Common
import Lumora.ServerHome

// The web player: its address to type on another device, and the same address as a QR code for a
// phone's camera.
FrostedPanel {
    id: panel

    required property string url
    // Whether TVs can see the server (ServerHomeViewModel.tvState), the name they list and why
    // they cannot.
    property int tvState: 0
    property string tvName: ""
    property string tvReason: ""
    readonly property real padding: 32
    readonly property real gap: 32

    objectName: "webPlayerPanel"
    height: Math.max(codeFrame.height, webPlayerText.height) + 2 * padding

    WebPlayerCode {
        id: codeFrame
        x: panel.padding
        y: Math.round((panel.height - height) / 2)
        text: panel.url
    }

    Column {
        id: webPlayerText
        anchors.left: codeFrame.right
        anchors.leftMargin: panel.gap
        anchors.verticalCenter: parent.verticalCenter
        // Lines of readable length on a wide window.
        width: Math.min(640, panel.width - x - panel.padding)
        spacing: 8

        StyledText {
            objectName: "webPlayerTitle"
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.textTheme.headlineSmall
            weight: 600
            text: Localizations.texts.watchInBrowser
        }
        StyledText {
            objectName: "webPlayerHint"
            width: parent.width
            wrapMode: Text.Wrap
            textStyle: Theme.textTheme.bodyLarge
            opacity: 0.7
            text: Localizations.texts.webPlayerHint
        }
        Item { width: 1; height: 8 }
        WebPlayerAddress {
            availableWidth: webPlayerText.width
            text: panel.url
        }
        StyledText {
            objectName: "tvLine"
            width: parent.width
            visible: text !== ""
            wrapMode: Text.Wrap
            textStyle: Theme.textTheme.bodyMedium
            opacity: 0.7
            text: panel.tvState === 2 ? Localizations.texts.tvSeen(panel.tvName)
                : panel.tvState === 1 && panel.tvReason !== "" ? Localizations.texts.tvWaiting
                : panel.tvState === 3 ? Localizations.texts.tvFailed(panel.tvReason)
                : panel.tvState === 4 ? Localizations.texts.tvOff : ""
        }
    }
}
