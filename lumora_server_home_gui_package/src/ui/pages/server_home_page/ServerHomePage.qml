import QtQuick
import Lumora.Common
import Lumora.ServerHome

// The home screen: the server's state and the user's three commands (choose the folder, start,
// stop). Everything shown comes from `viewModel`; the page keeps nothing of the server's own. The
// page lays its panels out and turns their taps into the view model's commands; the panels only
// draw what they are given.
Item {
    id: page

    required property ServerHomeViewModel viewModel
    // Space kept from the window's left and right edges by the header and the body.
    readonly property real sideMargin: 100
    readonly property alias sliver: builder.content
    // Made on the first refusal: Qt Quick Controls, which only the dialog uses, load with it.
    readonly property alias errorDialog: errorDialogLoader.item
    property bool initialized: false

    // After the first frame: restore the stored state.
    FirstFrame {
        onDrawn: {
            page.initialized = true;
            Qt.callLater(() => page.viewModel.init()); /* Qt 6.4's qmllint takes Qt.callLater for a property */ // qmllint disable type
        }
    }
    Connections {
        target: page.viewModel
        function onErrorRaised(text) {
            errorDialogLoader.active = true;
            errorDialogLoader.item.show(text); /* the Loader's item is seen as a QObject */ // qmllint disable type
        }
    }
    Component.onDestruction: viewModel.dispose()

    AppBackgroundWrapper {
        id: background
        anchors.fill: parent

        // The frosted panels and cards show these blurred copies of the background.
        BackdropBlur { id: frost4; source: background.backdrop; sigma: 4 }
        BackdropBlur { id: frost8; source: background.backdrop; sigma: 8 }
        // The same card picture for every file, drawn by each card with rounded corners.
        Image {
            id: cardPicture
            source: "qrc:/assets/images/video.webp"
            width: 56
            height: 56
            visible: false
        }

        AppBuilder {
            id: builder
            objectName: "builder"
            anchors.fill: parent
            status: page.viewModel.status
            backdrop: background.backdrop
            builder: sliverComponent
        }
    }

    Component {
        id: sliverComponent

        AppSliverBar {
            expandedHeight: 240
            collapsedHeight: 130
            backgroundColor: "transparent"
            expandedContent: expandedHeader /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            collapsedContent: collapsedHeader /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            body: bodyComponent /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
        }
    }

    Component {
        id: expandedHeader

        ExpandedHeader {
            sideMargin: page.sideMargin /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            running: page.viewModel.serverRunning /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            frost: frost8 /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            onStartStopTapped: running => page.viewModel.startStopServer(running)
        }
    }

    Component {
        id: collapsedHeader

        CollapsedHeader {
            sideMargin: page.sideMargin /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            running: page.viewModel.serverRunning /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            frost: frost8 /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            onStartStopTapped: running => page.viewModel.startStopServer(running)
        }
    }

    Component {
        id: bodyComponent

        HomeBody {
            width: parent ? parent.width : 0
            viewModel: page.viewModel /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            sideMargin: page.sideMargin /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            frost: frost4 /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            scroller: page.sliver ? page.sliver.scrollController : null /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            contentTop: page.sliver ? page.sliver.expandedHeight : 0 /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
            fallbackPicture: cardPicture /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
        }
    }

    Loader {
        id: errorDialogLoader
        anchors.fill: parent
        active: false
        // By its file, not its type, so that nothing of it is read before it is needed.
        source: active ? "ErrorDialog.qml" : ""
    }
}
