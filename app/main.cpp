#include "Database.h"
#include "Unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Графики смещений отвесов (Тальмира)"));
    // The settings file sits beside the executable, whatever the working directory.
    data::TDM dm(data::settingsFilePath(QCoreApplication::applicationFilePath()));
    TForm1 form(dm);
    form.show();
    return QApplication::exec();
}
