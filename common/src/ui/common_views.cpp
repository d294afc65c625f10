#include "ui/common_views.hpp"

#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QQmlEngine>

#include "utils/logger.hpp"

void qml_register_types_Lumora_Common();

namespace lumora {

void CommonViews::loadFonts()
{
    static const bool loaded = [] {
        QString family;
        for (QDirIterator it(QStringLiteral(":/assets/fonts")); it.hasNext();) {
            const int id = QFontDatabase::addApplicationFont(it.next());
            if (id < 0) {
                logger.w("Could not load the font " + it.filePath().toStdString());
                continue;
            }
            family = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        // The pages ask for "PlusJakartaSans"; the embedded font answers under that name.
        if (!family.isEmpty()) QFont::insertSubstitution(QString::fromLatin1(fontFamily), family);
        return !family.isEmpty();
    }();
    Q_UNUSED(loaded);
}

void CommonViews::setUp(QQmlEngine& engine)
{
    // Referencing the registration keeps the module's types in a static link.
    volatile auto registration = &qml_register_types_Lumora_Common;
    Q_UNUSED(registration);
    loadFonts();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace lumora
