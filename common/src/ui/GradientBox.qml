import QtQuick
import Lumora.Common

// A rounded rectangle filled with a linear gradient (up to four stops).
ShaderEffect {
    id: box

    property linearGradient gradient
    property real radius: 0

    readonly property vector2d size: Qt.vector2d(width, height)
    readonly property point gradientBegin: gradient.begin
    readonly property point gradientEnd: gradient.end
    readonly property color color0: gradient.color0
    readonly property color color1: gradient.color1
    readonly property color color2: gradient.color2
    readonly property color color3: gradient.color3
    readonly property vector4d stops: gradient.stopsVector

    blending: true
    fragmentShader: "qrc:/lumora/shaders/rounded_fill.frag.qsb"
}
