import QtQuick

// A vertical scroll view with a header pinned at the top and `body` below it. The header is
// expandedHeight high at the top and shrinks to collapsedHeight as the view scrolls; it shows
// expandedContent fading out and collapsedContent fading in. A content below 0.2 opacity
// ignores input.
Item {
    id: root

    property Component expandedContent
    property Component collapsedContent
    property Component body
    property real expandedHeight: 240
    property real collapsedHeight: 130
    property color backgroundColor: "transparent"
    // The scroll position holder.
    readonly property alias scrollController: view
    readonly property real headerHeight: Math.max(collapsedHeight, expandedHeight - view.contentY)
    // 0 fully expanded, 1 fully collapsed.
    readonly property real collapse: Math.min(1, Math.max(0,
        (expandedHeight - headerHeight) / Math.max(1, expandedHeight - collapsedHeight)))
    readonly property alias bodyItem: bodyLoader.item

    clip: true

    Flickable {
        id: view
        anchors.fill: parent
        contentWidth: width
        contentHeight: root.expandedHeight + bodyLoader.height
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick

        Loader {
            id: bodyLoader
            y: root.expandedHeight
            width: view.width
            sourceComponent: root.body
        }
    }

    Rectangle {
        id: header
        width: parent.width
        height: root.headerHeight
        color: root.backgroundColor
        clip: true

        Loader {
            id: expanded
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width
            opacity: 1 - root.collapse
            enabled: opacity >= 0.2
            visible: opacity > 0
            sourceComponent: root.expandedContent
        }

        Loader {
            id: collapsed
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width
            opacity: root.collapse
            enabled: opacity >= 0.2
            visible: opacity > 0
            sourceComponent: root.collapsedContent
        }
    }
}
