import QtQuick
import Lumora.Common
import Lumora.ServerHome

// The header once the page has scrolled: the heading alone on a solid bar.
Rectangle {
    id: header

    required property real sideMargin
    required property bool running
    required property BackdropBlur frost
    signal startStopTapped(bool running)

    height: 130
    color: "#04152A"

    HomeHeading {
        anchors.verticalCenter: parent.verticalCenter
        x: header.sideMargin
        width: header.width - 2 * header.sideMargin
        running: header.running
        frost: header.frost
        onStartStopTapped: running => header.startStopTapped(running)
    }
}
