import QtQuick
import Lumora.Common

// A frosted panel: the blurred background behind a translucent gradient fill. Its children lie
// on top.
Item {
    id: panel

    property real radius: 32
    required property BackdropBlur filter

    BlurFilter {
        anchors.fill: parent
        filter: panel.filter
        borderRadius: panel.radius
    }
    GradientBox {
        anchors.fill: parent
        radius: panel.radius
        gradient: Theme.designs.cardGradient
    }
}
