import QtQuick
import Lumora.ServerHome

// The cards of the videos. Only the cards in view exist: the list covers the visible part of its
// area and follows the page's scrolling.
Item {
    id: listArea

    required property var model
    // The page's scroll view, and where this area starts in its content.
    required property Flickable scroller
    required property real areaTop
    // The generic card picture.
    required property Item fallbackPicture
    readonly property real cardHeight: 80
    readonly property real gap: 12
    readonly property int count: cards.count
    readonly property real viewTop: scroller ? scroller.contentY - areaTop : 0

    objectName: "videoList"
    height: visible && count > 0 ? count * cardHeight + (count - 1) * gap : 0

    ListView {
        id: cards
        interactive: false
        reuseItems: true
        width: parent.width
        height: Math.min(parent.height, listArea.scroller ? listArea.scroller.height : parent.height)
        y: Math.max(0, Math.min(listArea.viewTop, parent.height - height))
        contentY: y
        spacing: listArea.gap
        cacheBuffer: 0
        model: listArea.model
        delegate: VideoCard {
            fallbackPicture: listArea.fallbackPicture /* an id seen from a delegate: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
        }
    }
}
