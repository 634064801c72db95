#include "Database.h"
#include "ToolkitSetup.h"
#include "Unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Графики смещений отвесов (Тальмира)"));
    // Before any window: the toolkit's dialogs and buttons speak the
    // program's language (not the system's), and its file dialog writes no
    // settings file.
    app::installToolkitTranslation();
    app::keepToolkitSettingsUnwritten();
    // The settings file sits beside the executable, whatever the working directory.
    data::TDM dm(data::settingsFilePath(QCoreApplication::applicationFilePath()));
    TForm1 form(dm);
    form.show();
    return QApplication::exec();
}
