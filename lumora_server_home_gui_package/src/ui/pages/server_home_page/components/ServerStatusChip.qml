import QtQuick
import Lumora.Common

// "Server is running." on green or "Server is stopped." on red, behind a dot of the same tone.
Rectangle {
    id: chip

    required property bool running
    readonly property color tone: running ? Theme.designs.positiveLight : Theme.designs.negativeLight

    objectName: "serverIndicator"
    width: chipRow.implicitWidth + 28
    height: chipRow.implicitHeight + 16
    radius: 12
    color: running ? Theme.designs.positiveBackground
                   : Qt.rgba(Theme.designs.negative.r, Theme.designs.negative.g, Theme.designs.negative.b, 0.3)

    Row {
        id: chipRow
        anchors.centerIn: parent
        spacing: 8
        Rectangle {
            objectName: "serverIndicatorDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: chip.tone
        }
        StyledText {
            anchors.verticalCenter: parent.verticalCenter
            textStyle: Theme.textTheme.bodyMedium
            weight: 500
            color: chip.tone
            text: chip.running ? Localizations.texts.serverIsRunning : Localizations.texts.serverIsStopped
        }
    }
}
