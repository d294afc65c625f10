import QtQuick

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

    ShaderEffect {
        anchors.fill: parent
        readonly property var source: picture
        readonly property color color: root.color
        fragmentShader: "qrc:/lumora/shaders/tint.frag.qsb"
    }
}
