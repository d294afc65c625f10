import QtQuick
import Lumora.Common

// Builds a page's content from a state holder's status: `loading` shows only the loader, centred;
// `refresh` shows the content with the loader centred on top (the rest stays usable); any other
// status shows the content alone.
Item {
    id: root

    property int status: StateStatus.Initial
    property Component builder
    // What the loader blurs when it shows over nothing but the page background.
    property Item backdrop
    readonly property alias content: contentLoader.item
    readonly property bool loaderShown: loader.visible

    Loader {
        id: contentLoader
        anchors.fill: parent
        active: root.status !== StateStatus.Loading
        sourceComponent: root.builder
    }

    AppLoader {
        id: loader
        anchors.centerIn: parent
        visible: root.status === StateStatus.Loading || root.status === StateStatus.Refresh
        backdrop: contentLoader.item ? contentLoader : root.backdrop
    }
}
