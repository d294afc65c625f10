import QtQuick

// A soft shadow of a rounded rectangle of the item's size: `color` under it, fading out
// `blurRadius` beyond its edges, with corners of `cornerRadius`.
Item {
    id: root

    property real blurRadius: 0
    property real cornerRadius: 0
    property color color: "black"

    ShaderEffect {
        readonly property real corner: Math.max(0, Math.min(root.cornerRadius, Math.min(root.width, root.height) / 2 + root.blurRadius))
        readonly property color color: root.color
        readonly property vector2d reach: Qt.vector2d((root.blurRadius + 2 * corner) / width,
                                                      (root.blurRadius + 2 * corner) / height)

        x: (root.width - width) / 2
        y: (root.height - height) / 2
        width: root.width + 2 * (root.blurRadius + corner)
        height: root.height + 2 * (root.blurRadius + corner)
        fragmentShader: "qrc:/lumora/shaders/soft_shadow.frag.qsb"
    }
}
