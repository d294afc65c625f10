import QtQuick

// One direction of a Gaussian blur of `source` (a texture provider, filtered linearly), kept as a
// texture of the item's size, filtered linearly too. `texel` is one texel of the source along the
// blur's direction, in texture coordinates; the kernel reaches three deviations on each side.
ShaderEffect {
    property var source
    property vector2d texel
    property real deviation: 1
    readonly property real radius: Math.ceil(deviation * 3)

    visible: false
    blending: false
    fragmentShader: "qrc:/lumora/shaders/blur.frag.qsb"
    layer.enabled: true
    layer.smooth: true
}
