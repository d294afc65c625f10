// The peer of the desktop app in the memory benchmark: the least a Qt Quick program holds with one
// window of the app's size on screen, a rectangle and a text in it.
//   bare_window
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
Window {
    title: "Bare window"
    width: 1280
    height: 800
    visible: true
    color: "#0B1020"
    Rectangle {
        anchors.centerIn: parent
        width: 400
        height: 120
        radius: 16
        color: "#163445"
        Text {
            anchors.centerIn: parent
            color: "white"
            font.pixelSize: 24
            text: "Lumora Home"
        }
    }
}
)");
    if (engine.rootObjects().isEmpty()) return 1;
    return QGuiApplication::exec();
}
