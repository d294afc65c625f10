import QtQuick
import QtQuick.Controls.Basic
import Lumora.Common

// A refused command in plain words, with one button to close it, centred in its parent.
// `show(message)` opens it.
Dialog {
    id: dialog

    property string text

    function show(message) {
        text = message;
        open();
    }

    objectName: "errorDialog"
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: parent ? Math.min(parent.width - 80, 460) : 460
    modal: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: 24
    background: Rectangle {
        radius: 20
        color: "#0B2142"
        border.width: 1
        border.color: Qt.rgba(Theme.designs.textPrimary.r, Theme.designs.textPrimary.g, Theme.designs.textPrimary.b,
                              0.12)
    }
    header: StyledText {
        objectName: "errorTitle"
        padding: 24
        bottomPadding: 0
        textStyle: Theme.textTheme.headlineSmall
        weight: 600
        text: Localizations.texts.errorTitle
    }
    contentItem: StyledText {
        objectName: "errorText"
        textStyle: Theme.textTheme.bodyLarge
        wrapMode: Text.Wrap
        opacity: 0.85
        text: dialog.text
    }
    footer: Item {
        implicitHeight: okButton.height + 24
        AppButton {
            id: okButton
            objectName: "errorOk"
            anchors.right: parent.right
            anchors.rightMargin: 16
            width: okText.implicitWidth + 32
            height: okText.implicitHeight + 20
            borderRadius: 12
            onTap: dialog.close()
            StyledText {
                id: okText
                anchors.centerIn: parent
                textStyle: Theme.textTheme.labelLarge
                color: Theme.designs.link
                text: Localizations.texts.okButton
            }
        }
    }
}
