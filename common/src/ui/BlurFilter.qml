import QtQuick
import Lumora.Common

// Blurs what lies behind its content and draws the content on top. `filter` is the blurred
// picture of the backdrop (a BackdropBlur); the blur is clipped to the box with `borderRadius`.
Item {
    id: root

    property BackdropBlur filter
    property real borderRadius: 0
    default property alias content: holder.data

    BackdropRegion {
        id: where
        anchors.fill: parent
        backdrop: root.filter ? root.filter.source : null
    }

    ShaderEffect {
        anchors.fill: parent
        visible: root.filter !== null
        readonly property var source: root.filter ? root.filter.texture : null
        readonly property vector2d size: Qt.vector2d(width, height)
        readonly property real radius: root.borderRadius
        readonly property vector4d region: where.region
        readonly property vector2d texel: root.filter ? root.filter.texel : Qt.vector2d(0, 0)
        readonly property real deviation: root.filter ? root.filter.deviation : 1
        readonly property real blurRadius: Math.ceil(deviation * 3)
        fragmentShader: "qrc:/lumora/shaders/frosted.frag.qsb"
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
