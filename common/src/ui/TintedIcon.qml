import QtQuick
import Qt5Compat.GraphicalEffects

// A vector picture drawn in one colour.
Item {
    id: root

    property url source
    property color color: "white"

    implicitWidth: 20
    implicitHeight: 20

    Image {
        id: picture
        anchors.fill: parent
        source: root.source
        sourceSize.width: root.width * 2
        sourceSize.height: root.height * 2
        visible: false
    }

    ColorOverlay {
        anchors.fill: parent
        source: picture
        color: root.color
    }
}
