import QtQuick
import Lumora.Common

// A small busy indicator: a circular progress ring of `size` with a stroke of a tenth of it,
// 12 units of space around it and a light blur of what lies behind (`backdrop`), clipped to
// corner radius 16.
Item {
    id: root

    property real size: 48
    // What lies behind the loader; without it the loader draws no blur.
    property Item backdrop

    width: size + 24
    height: size + 24

    BackdropRegion {
        id: where
        anchors.fill: parent
        backdrop: root.backdrop
    }

    ShaderEffectSource {
        id: behind
        anchors.fill: parent
        visible: false
        sourceItem: root.backdrop
        sourceRect: root.backdrop
            ? Qt.rect(where.region.x * root.backdrop.width, where.region.y * root.backdrop.height, width, height)
            : Qt.rect(0, 0, 0, 0)
    }

    GaussianPass {
        id: across
        anchors.fill: parent
        source: behind
        texel: Qt.vector2d(1 / width, 0)
        deviation: 2
    }
    GaussianPass {
        id: blurred
        anchors.fill: parent
        source: across
        texel: Qt.vector2d(0, 1 / height)
        deviation: 2
    }

    ShaderEffect {
        anchors.fill: parent
        visible: root.backdrop !== null
        readonly property var source: blurred
        readonly property vector2d size: Qt.vector2d(width, height)
        readonly property real radius: 16
        readonly property vector4d region: Qt.vector4d(0, 0, 1, 1)
        fragmentShader: "qrc:/lumora/shaders/backdrop.frag.qsb"
    }

    // The ring: three quarters of a circle, turning.
    ShaderEffect {
        id: ring
        anchors.centerIn: parent
        width: root.size
        height: root.size
        readonly property color color: Theme.designs.textPrimary
        readonly property vector2d size: Qt.vector2d(width, height)
        readonly property real stroke: root.size / 10
        readonly property real radius: (root.size - stroke) / 2
        fragmentShader: "qrc:/lumora/shaders/ring.frag.qsb"

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: root.visible
        }
    }
}
