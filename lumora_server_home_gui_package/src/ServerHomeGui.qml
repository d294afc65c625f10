import QtQuick
import Lumora.Common
import Lumora.ServerHome

// The root application: the page of the router's current route, filling the window, with the
// message card above it.
Item {
    id: root

    required property QtObject gui

    Loader {
        id: page
        objectName: "page"
        anchors.fill: parent
        Component.onCompleted: root.showPage()
    }

    Connections {
        target: root.gui.router
        function onCurrentRouteChanged() { root.showPage() }
    }

    function showPage() {
        page.setSource(root.gui.router.currentPage, { "viewModel": root.gui.homeViewModel })
    }

    SnackMessagesView {
        anchors.fill: parent
        messages: root.gui.snackMessages
    }
}
