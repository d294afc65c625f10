import QtQuick
import Lumora.Common
import Lumora.ServerHome

// How many client apps are connected now.
FrostedPanel {
    id: panel

    required property int count

    objectName: "connectionsPanel"
    height: 92

    IconTile {
        id: computerTile
        x: 24
        anchors.verticalCenter: parent.verticalCenter
        icon: "qrc:/assets/svg/computer.svg"
    }
    StyledText {
        anchors.left: computerTile.right
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        textStyle: Theme.textTheme.titleMedium
        opacity: 0.8
        text: Localizations.texts.activeConnections
    }
    StyledText {
        objectName: "connectionsCount"
        anchors.right: parent.right
        anchors.rightMargin: 28
        anchors.verticalCenter: parent.verticalCenter
        textStyle: Theme.textTheme.titleMedium
        opacity: 0.8
        text: panel.count.toString()
    }
}
