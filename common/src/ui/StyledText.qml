import QtQuick
import Lumora.Common

// A text in one of the theme's styles, with the colour (and optionally the weight) of the page.
Text {
    property textStyle textStyle: Theme.textTheme.bodyMedium
    property int weight: 0

    font.family: textStyle.family
    font.pixelSize: textStyle.size
    font.weight: weight > 0 ? weight : textStyle.weight
    font.letterSpacing: textStyle.letterSpacing
    color: Theme.designs.textPrimary
    textFormat: Text.PlainText
}
