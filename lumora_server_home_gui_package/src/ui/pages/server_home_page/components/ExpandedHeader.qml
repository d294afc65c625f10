import QtQuick
import Lumora.Common
import Lumora.ServerHome

// The header at the top of the page: the logo above the heading.
Item {
    id: header

    required property real sideMargin
    required property bool running
    required property BackdropBlur frost
    signal startStopTapped(bool running)

    height: 240

    Image {
        id: logo
        x: header.sideMargin
        y: 36
        width: 89
        height: 47
        source: "qrc:/assets/svg/logo.svg"
        sourceSize.width: 178
        sourceSize.height: 94
    }
    HomeHeading {
        anchors.top: logo.bottom
        anchors.topMargin: 20
        x: header.sideMargin
        width: header.width - 2 * header.sideMargin
        running: header.running
        frost: header.frost
        onStartStopTapped: running => header.startStopTapped(running)
    }
}
