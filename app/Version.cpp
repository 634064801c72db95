#include "Version.h"

namespace app {

FileVersion programFileVersion()
{
    // The same numbers go into the Windows version resource at build time.
    return {APP_VERSION_MAJOR, APP_VERSION_MINOR, APP_VERSION_RELEASE, APP_VERSION_BUILD};
}

QString versionText(const FileVersion &v)
{
    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

QString windowCaption(const QString &version)
{
    const QString title = QStringLiteral("Графики смещений отвесов (Тальмира)");
    if (version.isEmpty())
        return title;
    return QStringLiteral("%1 - v%2").arg(title, version);
}

} // namespace app
