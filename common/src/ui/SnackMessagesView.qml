import QtQuick
import Lumora.Common

// The message card at the bottom of its area: fades in while a message is on screen and out
// when it goes (600 ms); lets input pass through while hidden. "Undo" dismisses the message.
Item {
    id: root

    property SnackMessagesState messages
    readonly property bool showing: messages !== null && messages.showing
    readonly property alias card: card

    // The two soft shadows under the card (offset 4, blur 6, spread -2; offset 12, blur 16, spread -4).
    Repeater {
        model: [{ "dy": 4, "blur": 6, "spread": 2 }, { "dy": 12, "blur": 16, "spread": 4 }]
        SoftShadow {
            required property var modelData
            x: card.x + modelData.spread /* an id seen from a delegate: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            y: card.y + modelData.dy + modelData.spread /* an id seen from a delegate: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            width: card.width - 2 * modelData.spread /* an id seen from a delegate: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            height: card.height - 2 * modelData.spread /* an id seen from a delegate: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            blurRadius: modelData.blur / 2
            cornerRadius: 12 + blurRadius
            color: "#B3101828"
            opacity: card.opacity /* an id seen from a delegate: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
        }
    }

    Item {
        id: card
        objectName: "snackCard"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.bottomMargin: 44
        height: row.implicitHeight + 24
        opacity: root.showing ? 1 : 0
        enabled: root.showing
        Behavior on opacity { NumberAnimation { duration: 600 } }

        GradientBox {
            anchors.fill: parent
            radius: 12
            gradient: Theme.designs.snackGradient
        }

        Row {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            spacing: 8

            Image {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/assets/svg/info.svg"
            }

            StyledText {
                id: messageText
                objectName: "snackText"
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - icon.width - divider.width - undo.width - 3 * row.spacing
                textStyle: Theme.textTheme.bodyMedium
                weight: 500
                wrapMode: Text.Wrap
                text: root.messages ? root.messages.currentMessage : ""
            }

            Rectangle {
                id: divider
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 18
                color: Theme.designs.textPrimary
                opacity: 0.1
            }

            AppButton {
                id: undo
                objectName: "snackUndo"
                anchors.verticalCenter: parent.verticalCenter
                width: undoText.implicitWidth + 8
                height: undoText.implicitHeight + 8
                onTap: if (root.messages) root.messages.dismiss()

                StyledText {
                    id: undoText
                    anchors.centerIn: parent
                    textStyle: Theme.textTheme.bodyMedium
                    weight: 500
                    color: Theme.designs.link
                    text: Localizations.texts.undo
                }
            }
        }
    }
}
