import QtQuick
import Lumora.ServerHome

// The web player's address as a QR code for a phone's camera, in a white frame around the code's
// own quiet zone, so the rounded corners never eat into it.
Rectangle {
    id: frame

    required property string text

    objectName: "webPlayerCodeFrame"
    width: code.width + 16
    height: width
    radius: 16
    color: "white"

    QrCodeItem {
        id: code
        objectName: "webPlayerCode"
        // Whole pixels per module, about 180 pixels across in all.
        readonly property int modulePixels: code.moduleCount > 0
                                            ? Math.max(3, Math.min(6, Math.floor(190 / code.moduleCount)))
                                            : 0
        x: 8
        y: 8
        width: code.moduleCount * code.modulePixels
        height: width
        text: frame.text
        Accessible.role: Accessible.Graphic
        Accessible.name: code.text
    }
}
