/*
 * Turns `text` into a square grid of dark and light modules with libqrencode and paints it as
 * black squares on a white field. setText re-encodes at once and signals moduleCountChanged only
 * when the code's side changes, while setQuietZone changes only the margin. paint reads `_side`
 * and `_dark` as `_encode` left them.
 */
#include "ui/pages/server_home_page/qr_code_item.hpp"

#include <cmath>
#include <memory>

#include <QPainter>
#include <QQuickWindow>

#include <qrencode.h>

#include "utils/logger.hpp"

namespace lumora {

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // Sampling the painted texture between texels would grey the module edges.
    setSmooth(false);
    setAntialiasing(false);
    setOpaquePainting(false);
}

void QrCodeItem::setText(const QString& text)
{
    if (text == _text) return;
    _text = text;
    // Kept so moduleCountChanged fires only when the new code's size differs, e.g. 21 modules
    // growing to 25 (29 to 33 with the default quiet zone).
    const int before = moduleCount();
    _encode();
    Q_EMIT textChanged();
    if (moduleCount() != before) Q_EMIT moduleCountChanged();
    update();
}

void QrCodeItem::setQuietZone(int modules)
{
    // A negative quiet zone counts as none.
    modules = std::max(0, modules);
    if (modules == _quietZone) return;
    _quietZone = modules;
    Q_EMIT moduleCountChanged();
    update();
}

void QrCodeItem::_encode()
{
    // Cleared first, so empty text or a failed encoding leaves moduleCount at 0 and paint draws
    // only white.
    _side = 0;
    _dark.clear();
    if (_text.isEmpty()) return;
    const QByteArray bytes = _text.toUtf8();
    const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code) {
        logger.w("Could not draw a QR code for \"" + bytes.toStdString() + "\"");
        return;
    }
    _side = code->width;
    _dark.resize(std::size_t(_side) * _side);
    // Bit 0 of each byte is the module's colour; the other bits describe its role in the code.
    for (std::size_t i = 0; i < _dark.size(); ++i) _dark[i] = code->data[i] & 1;
}

void QrCodeItem::paint(QPainter* painter)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Work in device pixels so that a module is a whole number of them.
    painter->save();
    painter->scale(1 / ratio, 1 / ratio);
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Floored so the fills never reach past the item's device-pixel edge.
    const int width = int(std::floor(this->width() * ratio)), height = int(std::floor(this->height() * ratio));
    painter->fillRect(0, 0, width, height, Qt::white);
    const int count = moduleCount();
    // E.g. 200×200 at ratio 2 is 400 device pixels; count 29 gives module 13 and left = (400 −
    // 13·21)/2 = 63, so whatever is left over is added to the quiet zone as margin.
    const int module = count > 0 ? std::min(width, height) / count : 0;
    if (module > 0) {
        const int left = (width - module * _side) / 2, top = (height - module * _side) / 2;
        for (int row = 0; row < _side; ++row)
            for (int column = 0; column < _side; ++column)
                if (_dark[std::size_t(row) * _side + column])
                    painter->fillRect(left + column * module, top + row * module, module, module, Qt::black);
    }
    painter->restore();
}

} // namespace lumora
