import QtQuick

// Its content with a transparent tappable surface laid exactly over it; a tap emits `tap` and
// shows a light splash clipped to the corner radius.
Item {
    id: root

    default property alias child: holder.data
    property real borderRadius: 4
    readonly property alias pressed: area.pressed
    signal tap()

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }

    Rectangle {
        anchors.fill: parent
        radius: root.borderRadius
        color: "#FFFFFF"
        opacity: area.pressed ? 0.12 : area.containsMouse ? 0.05 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tap()
    }
}
