#include "ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

namespace app {

namespace {
std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> s;
    return s;
}
} // namespace

void ErrorDisplay::setSink(std::function<void(const QString &)> s)
{
    sink() = std::move(s);
}

void ErrorDisplay::show(const QString &message)
{
    if (sink()) {
        sink()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message,
                    QMessageBox::Ok | QMessageBox::Abort, QApplication::activeWindow());
    // Messages carry server and file system texts: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() == QMessageBox::Abort)
        std::_Exit(EXIT_FAILURE);
}

} // namespace app
