import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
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

    GaussianBlur {
        id: blurred
        anchors.fill: parent
        visible: false
        source: behind
        deviation: 2
        radius: 6
        samples: 13
        layer.enabled: true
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

    BusyIndicator {
        id: indicator
        anchors.centerIn: parent
        width: root.size
        height: root.size
        running: root.visible
        contentItem: Item {
            implicitWidth: root.size
            implicitHeight: root.size

            Canvas {
                id: ring
                anchors.fill: parent
                renderStrategy: Canvas.Cooperative
                onPaint: {
                    const ctx = getContext("2d");
                    const stroke = root.size / 10;
                    ctx.reset();
                    ctx.lineWidth = stroke;
                    ctx.lineCap = "round";
                    ctx.strokeStyle = Theme.designs.textPrimary;
                    ctx.beginPath();
                    ctx.arc(width / 2, height / 2, (root.size - stroke) / 2, 0, Math.PI * 1.5);
                    ctx.stroke();
                }
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: indicator.running
                }
            }
        }
    }
}
