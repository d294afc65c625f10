import QtQuick
import Lumora.Common
import Lumora.ServerHome

// The page's title with the start/stop button at the right end, in the expanded and the collapsed
// header alike.
Item {
    id: heading

    required property bool running
    required property BackdropBlur frost
    // The button was tapped while it showed `running`.
    signal startStopTapped(bool running)

    implicitHeight: Math.max(title.implicitHeight, button.height)

    StyledText {
        id: title
        anchors.verticalCenter: parent.verticalCenter
        textStyle: Theme.textTheme.displaySmall
        weight: 600
        text: Localizations.texts.homeTitle
    }
    StartStopButton {
        id: button
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        running: heading.running
        frost: heading.frost
        onTap: heading.startStopTapped(running)
    }
}
