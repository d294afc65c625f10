import QtQuick
import Qt5Compat.GraphicalEffects

// A blurred picture of `source`, kept as a texture and redrawn only when the source changes.
// BlurFilter items draw the part of it that lies under them, so any number of frosted panels
// costs one blur.
Item {
    id: root

    property Item source
    property real sigma: 4
    readonly property Item texture: blurred

    width: source ? source.width : 0
    height: source ? source.height : 0

    // A source that is already a texture (a layer) is blurred as it is; any other is captured
    // into one by the blur itself.
    GaussianBlur {
        id: blurred
        anchors.fill: parent
        source: root.source
        deviation: root.sigma
        radius: Math.ceil(root.sigma * 3)
        samples: radius * 2 + 1
        visible: false
        layer.enabled: true
    }
}
