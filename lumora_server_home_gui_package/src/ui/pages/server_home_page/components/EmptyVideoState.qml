import QtQuick

// The picture shown in place of the list when the folder holds no videos.
Item {
    height: 196

    Image {
        objectName: "noVideoPicture"
        anchors.centerIn: parent
        width: 196
        height: 196
        source: "qrc:/assets/svg/no-video.svg"
        sourceSize.width: 392
        sourceSize.height: 392
    }
}
