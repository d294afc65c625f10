import QtQuick
import Lumora.Common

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
        target: root.gui.router /* ServerHomeGui is a C++ object, not a type of this module */ // qmllint disable type
        function onCurrentRouteChanged() { root.showPage() }
    }

    function showPage() {
        page.setSource(root.gui.router.currentPage, { "viewModel": root.gui.homeViewModel }) /* ServerHomeGui is a C++ object, not a type of this module */ // qmllint disable type
    }

    SnackMessagesView {
        anchors.fill: parent
        messages: root.gui.snackMessages /* ServerHomeGui is a C++ object, not a type of this module */ // qmllint disable type
    }
}
