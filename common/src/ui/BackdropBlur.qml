import QtQuick

// A blurred picture of `source`, kept as a texture and redrawn only when the source changes.
// BlurFilter items draw the part of it that lies under them, so any number of frosted panels
// costs one blur. The texture is blurred across only: each BlurFilter blurs down as it draws
// (`texel`, `deviation`), which spares a texture and its depth buffer the size of the grid.
Item {
    id: root

    property Item source
    property real sigma: 4
    // A blur keeps no detail finer than about its sigma, so it is computed on a grid of sigma / 2
    // and drawn back to size through linear filtering: the same picture in a fraction of the
    // memory (a full-window texture and its depth buffer per pass otherwise).
    readonly property int downscale: Math.max(1, Math.floor(sigma / 2))
    readonly property Item texture: horizontal
    readonly property vector2d texel: Qt.vector2d(0, 1 / grid.height)
    readonly property real deviation: horizontal.deviation

    width: source ? source.width : 0
    height: source ? source.height : 0

    Item {
        id: grid
        width: Math.ceil(root.width / root.downscale)
        height: Math.ceil(root.height / root.downscale)
        visible: false

        // The source drawn straight onto the coarse grid.
        ShaderEffectSource {
            id: captured
            anchors.fill: parent
            sourceItem: root.source
            textureSize.width: grid.width
            textureSize.height: grid.height
            smooth: true
        }
        GaussianPass {
            id: horizontal
            anchors.fill: parent
            source: captured
            texel: Qt.vector2d(1 / grid.width, 0)
            deviation: root.sigma / root.downscale
        }
    }
}
