#pragma once

#include <vector>

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumora {

// `text` drawn as a QR code (error correction level M): dark modules on a white square that
// keeps a quiet zone of `quietZone` modules around the code, as cameras need to find it. Every
// module covers the same whole number of device pixels, drawn without smoothing, so the code
// stays sharp; size the item to a multiple of `moduleCount` to leave no extra margin.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int quietZone READ quietZone WRITE setQuietZone NOTIFY moduleCountChanged)
    // Modules across the white square, quiet zone included; 0 when there is no code to draw.
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY moduleCountChanged)

public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    int quietZone() const { return _quietZone; }
    void setQuietZone(int modules);
    int moduleCount() const { return _side > 0 ? _side + 2 * _quietZone : 0; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();
    void moduleCountChanged();

private:
    void _encode();

    QString _text;
    int _quietZone = 4;
    // The code's modules, row by row, without the quiet zone; `_side` by `_side`.
    int _side = 0;
    std::vector<bool> _dark;
};

} // namespace lumora
