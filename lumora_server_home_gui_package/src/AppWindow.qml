import QtQuick
import Lumora.Common
import Lumora.ServerHome

// The application's window: the splash screen while the application starts, then the root
// application (or, when it could not be built, why).
Window {
    id: window

    required property QtObject loader

    title: "Server GUI"
    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    color: "#0B1020"

    Loader {
        id: content
        objectName: "content"
        anchors.fill: parent
        sourceComponent: !window.loader.loaded ? splash : (window.loader.home ? home : failure) /* AppLoader is a C++ object, not a type of this module */ // qmllint disable type
    }

    Component {
        id: splash
        SplashScreen {}
    }

    Component {
        id: home
        ServerHomeGui {
            gui: window.loader.home /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
        }
    }

    Component {
        id: failure
        Text {
            objectName: "startFailure"
            color: "white"
            wrapMode: Text.Wrap
            padding: 32
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            text: "Lumora Server could not start: " + window.loader.failure /* an id seen from an inline Component: Qt 6.4 cannot mark it bound */ // qmllint disable unqualified
        }
    }
}
