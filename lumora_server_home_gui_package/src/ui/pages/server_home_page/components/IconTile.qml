import QtQuick
import Lumora.Common

// A small icon on a rounded tile, as the panels show before their label.
Item {
    id: tile

    required property url icon

    width: 44
    height: 44

    GradientBox {
        anchors.fill: parent
        radius: 12
        gradient: Theme.designs.iconFillGradient
    }
    GradientBoxBorder {
        anchors.fill: parent
        radius: 12
        borderWidth: 1
        gradient: Theme.designs.iconBorderGradient
    }
    Image {
        anchors.centerIn: parent
        width: 20
        height: 20
        source: tile.icon
        sourceSize.width: 40
        sourceSize.height: 40
    }
}
