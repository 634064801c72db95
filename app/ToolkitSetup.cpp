#include "ToolkitSetup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace app {

QLocale programLanguage()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}

QLocale toolkitLocale()
{
    QLocale locale = programLanguage();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QTranslator *installToolkitTranslation(const QLocale &locale)
{
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString prefix = QStringLiteral("qtbase");
    const QString separator = QStringLiteral("_");
    const bool found = translator->load(locale, prefix, separator, QCoreApplication::applicationDirPath()) ||
                       translator->load(locale, prefix, separator,
                                        QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!found || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

void keepToolkitSettingsUnwritten()
{
    // The dialog stores through QSettings(UserScope, "QtProject") in the
    // native format, an INI file on Linux. Both file formats get the
    // executable file itself as their folder: no folder can ever be made below
    // a file, so the store fails quietly and not even an empty folder or a
    // lock file appears. (The Windows registry, the native store there, has
    // no path to move.)
    const QString noFolder = QCoreApplication::applicationFilePath();
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, noFolder);
        QSettings::setPath(format, QSettings::SystemScope, noFolder);
    }
}

} // namespace app
