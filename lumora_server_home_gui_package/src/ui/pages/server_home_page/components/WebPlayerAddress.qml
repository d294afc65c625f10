import QtQuick
import Lumora.Common

// The address as it is typed: a fixed-width face, as large as `availableWidth` allows (so that a
// long address rather shrinks than wraps), and selectable for copying.
Rectangle {
    id: box

    required property string text
    required property real availableWidth
    readonly property real inset: 16

    width: address.width + 2 * inset
    height: address.height + 2 * 12
    radius: 12
    color: Qt.rgba(Theme.designs.textPrimary.r, Theme.designs.textPrimary.g, Theme.designs.textPrimary.b, 0.06)
    border.width: 1
    border.color: Qt.rgba(Theme.designs.textPrimary.r, Theme.designs.textPrimary.g, Theme.designs.textPrimary.b, 0.14)

    TextMetrics {
        id: fullSize
        font.family: address.font.family
        font.weight: address.font.weight
        font.pixelSize: 26
        text: address.text
    }
    TextMetrics {
        id: shownSize
        font: address.font
        text: address.text
    }
    TextEdit {
        id: address
        objectName: "webPlayerAddress"
        readonly property real room: box.availableWidth - 2 * box.inset
        x: box.inset
        y: 12
        width: Math.min(Math.ceil(shownSize.advanceWidth) + 2, room)
        // Hinting rounds each advance, so the scaled estimate keeps some slack.
        readonly property real fitting: fullSize.advanceWidth > 0
                                        ? Math.floor(26 * 0.92 * room / fullSize.advanceWidth) : 26
        font.pixelSize: Math.max(16, Math.min(26, fitting))
        font.family: "monospace"
        font.weight: Font.DemiBold
        color: Theme.designs.textPrimary
        selectionColor: Theme.designs.blue
        selectedTextColor: Theme.designs.textPrimary
        wrapMode: TextEdit.WrapAnywhere
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        text: box.text
    }
}
