import QtQuick
import Lumora.Common

// The one button for the server: "Start Server" in green while it is stopped, "Stop Server" in red
// while it runs. A tap only emits `tap`; the page turns it into the command.
AppButton {
    id: control

    required property bool running
    // The blurred background the button shows through.
    required property BackdropBlur frost
    readonly property color accent: running ? Theme.designs.negativeAccent : Theme.designs.positiveLight

    objectName: "startStopButton"
    width: buttonRow.implicitWidth + 40
    height: 52
    borderRadius: 16

    BlurFilter {
        anchors.fill: parent
        filter: control.frost
        borderRadius: 16
    }
    Rectangle {
        objectName: "startStopFill"
        anchors.fill: parent
        radius: 16
        color: control.running
               ? Qt.rgba(Theme.designs.negative.r, Theme.designs.negative.g, Theme.designs.negative.b, 0.2)
               : Theme.designs.positiveBackground
        border.width: 1
        border.color: control.accent
    }
    Row {
        id: buttonRow
        anchors.centerIn: parent
        spacing: 10
        TintedIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            source: control.running ? "qrc:/assets/svg/pause.svg" : "qrc:/assets/svg/play-tv.svg"
            color: control.accent
        }
        StyledText {
            objectName: "startStopLabel"
            anchors.verticalCenter: parent.verticalCenter
            textStyle: Theme.textTheme.titleMedium
            color: control.accent
            text: control.running ? Localizations.texts.stopServer : Localizations.texts.startServer
        }
    }
}
