import QtQuick
import Qt5Compat.GraphicalEffects

// A blurred picture of `source`, kept as a texture and redrawn only when the source changes.
// BlurFilter items draw the part of it that lies under them, so any number of frosted panels
// costs one blur.
Item {
    id: root

    property Item source
    property real sigma: 4
    // A blur keeps no detail finer than about its sigma, so it is computed on a grid of sigma / 2
    // and drawn back to size through linear filtering: the same picture in a fraction of the
    // memory (a full-window texture and its depth buffer per pass otherwise).
    readonly property int downscale: Math.max(1, Math.floor(sigma / 2))
    readonly property Item texture: blurred

    width: source ? source.width : 0
    height: source ? source.height : 0

    Item {
        width: root.width / root.downscale
        height: root.height / root.downscale
        transformOrigin: Item.TopLeft
        scale: root.downscale
        visible: false

        // A source that is already a texture (a layer) is blurred as it is; any other is
        // captured into one by the blur itself.
        GaussianBlur {
            id: blurred
            anchors.fill: parent
            source: root.source
            deviation: root.sigma / root.downscale
            radius: Math.ceil(root.sigma * 3 / root.downscale)
            samples: radius * 2 + 1
            visible: false
            layer.enabled: true
            layer.smooth: true
        }
    }
}
