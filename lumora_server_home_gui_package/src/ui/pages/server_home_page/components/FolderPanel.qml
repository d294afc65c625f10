import QtQuick
import Lumora.Common
import Lumora.ServerHome

// The video folder: its path, or a prompt to select one. The whole panel is the button that
// chooses the folder; a tap emits `tap`.
AppButton {
    id: panel

    required property string currentDirectory
    required property BackdropBlur frost

    objectName: "directoryPanel"
    height: 92
    borderRadius: 32

    FrostedPanel {
        anchors.fill: parent
        filter: panel.frost
    }
    Item {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 28
        IconTile {
            id: folderTile
            anchors.verticalCenter: parent.verticalCenter
            icon: "qrc:/assets/svg/folder.svg"
        }
        StyledText {
            id: directoryLabel
            anchors.left: folderTile.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            textStyle: Theme.textTheme.titleMedium
            opacity: 0.8
            text: Localizations.texts.videoDirectory
        }
        Row {
            objectName: "directoryPrompt"
            visible: panel.currentDirectory === ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            StyledText {
                textStyle: Theme.textTheme.titleMedium
                text: Localizations.texts.noDirectorySelected
            }
            StyledText {
                textStyle: Theme.textTheme.titleMedium
                text: "   "
            }
            StyledText {
                textStyle: Theme.textTheme.titleMedium
                color: Theme.designs.link
                text: Localizations.texts.select
            }
        }
        StyledText {
            objectName: "directoryPath"
            visible: panel.currentDirectory !== ""
            anchors.left: directoryLabel.right
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideLeft
            textStyle: Theme.textTheme.titleMedium
            opacity: 0.8
            text: panel.currentDirectory
        }
    }
}
