import QtQuick
import Lumora.Common

// The page background: the navy gradient with two soft blue glows showing in the top right and
// bottom left corners, and the content on top. `backdrop` is the background alone, for the
// frosted panels to blur.
Item {
    id: root

    default property alias content: holder.data
    readonly property alias backdrop: fill

    ShaderEffect {
        id: fill
        anchors.fill: parent

        readonly property linearGradient gradient: Theme.designs.backgroundGradient
        readonly property vector2d size: Qt.vector2d(width, height)
        readonly property point gradientBegin: gradient.begin
        readonly property point gradientEnd: gradient.end
        readonly property color color0: gradient.color0
        readonly property color color1: gradient.color1
        readonly property color color2: gradient.color2
        readonly property color color3: gradient.color3
        readonly property vector4d stops: gradient.stopsVector
        readonly property color glowColor: Theme.designs.glow
        // Each glow is a disc of diameter d = H / 2 in a square placed d / 3 above the top edge and
        // d / 2 beyond the right edge (the first), d / 2 beyond the left edge and d / 3 below the
        // bottom edge (the second); blurred with sigma d / 3.5.
        readonly property real d: height / 2
        readonly property vector2d glowCenter1: Qt.vector2d(width, -d / 3 + d / 2)
        readonly property vector2d glowCenter2: Qt.vector2d(0, height + d / 3 - d / 2)
        readonly property real glowRadius: d / 2
        readonly property var glowProfile: profile
        readonly property real glowTexels: profile.sourceSize.width
        readonly property real glowExtent: profile.extent

        blending: false
        fragmentShader: "qrc:/lumora/shaders/background.frag.qsb"
    }

    // The glow against the distance from a spot's centre, precomputed (make_glow_profile.py): a
    // glow's sigma is a fixed share of its radius, so one row serves every window size, and the
    // page is drawn on every frame without a window-sized texture of its own.
    Image {
        id: profile
        // In glow radii: beyond it the glow is below the profile's last step.
        readonly property real extent: 5
        source: "qrc:/assets/images/glow_profile.png"
        smooth: false
        visible: false
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
