import QtQuick
import Lumora.Common

// One video of the list: its picture with the length over a corner, its name and its size.
// A card lies on the frosted files block: blurring that smooth, already blurred panel again would
// change nothing, so the card draws only its translucent fill over it.
GradientBox {
    id: card

    required property string name
    required property string sizeText
    // From the media details: the cached picture, the length and whether they are known yet.
    required property url thumbnail
    required property string lengthText
    required property string detailsState
    // The generic picture shown while the video's own is pending or unknown.
    property Item fallbackPicture
    readonly property bool hasThumbnail: String(card.thumbnail) !== "" && thumbnailImage.status === Image.Ready

    width: ListView.view ? ListView.view.width : 0
    height: 80
    radius: 16
    gradient: Theme.designs.cardGradient

    // Loaded off the UI thread; drawn through the rounded-corner shader like the generic picture.
    Image {
        id: thumbnailImage
        width: 88
        height: 56
        visible: false
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: 176
        sourceSize.height: 112
        source: card.thumbnail
    }
    Item {
        id: pictureArea
        objectName: "cardPicture"
        x: 12
        y: 12
        width: 88
        height: 56
        ShaderEffect {
            // The picture of the video, or the generic one (centred) while pending or unknown.
            x: card.hasThumbnail ? 0 : (parent.width - width) / 2
            width: card.hasThumbnail ? parent.width : 56
            height: 56
            opacity: card.detailsState === "pending" ? 0.45 : 1
            readonly property var source: card.hasThumbnail ? thumbnailImage : card.fallbackPicture
            readonly property vector2d size: Qt.vector2d(width, height)
            readonly property real radius: 12
            readonly property vector4d region: Qt.vector4d(0, 0, 1, 1)
            fragmentShader: "qrc:/lumora/shaders/backdrop.frag.qsb"
        }
        // The length over the picture's corner, as video sites show it.
        Rectangle {
            objectName: "cardLength"
            visible: card.lengthText !== "" && card.detailsState === "ready"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 4
            width: lengthLabel.implicitWidth + 8
            height: lengthLabel.implicitHeight + 2
            radius: 4
            color: Qt.rgba(0, 0, 0, 0.7)
            StyledText {
                id: lengthLabel
                anchors.centerIn: parent
                textStyle: Theme.textTheme.labelSmall
                font.pixelSize: 11
                color: "#FFFFFF"
                text: card.lengthText
            }
        }
    }
    Column {
        anchors.left: pictureArea.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        StyledText {
            width: parent.width
            elide: Text.ElideRight
            textStyle: Theme.textTheme.titleSmall
            font.pixelSize: 16
            text: card.name
        }
        StyledText {
            objectName: "cardSubtitle"
            width: parent.width
            elide: Text.ElideRight
            textStyle: Theme.textTheme.bodySmall
            opacity: 0.5
            text: card.detailsState === "unknown" ? card.sizeText + "  ·  " + card.lengthText : card.sizeText
        }
    }
}
