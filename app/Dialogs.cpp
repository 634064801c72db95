/*
 * Asks for a file name or printer settings in modal dialogs and reports a cancel as an empty name
 * or false. askSaveFileName() runs the dialog built by makeSaveDialog(), whose file list passes
 * through a proxy that rewords cells on display and leaves the file model's data alone.
 */
#include "Dialogs.h"

#include "ToolkitSetup.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QPrintDialog>
#include <QPrinter>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace app {

// Splits at the first bar: in "Excel|*.xlsx" it is at 5, giving "Excel" and "*.xlsx". Text without
// a bar passes unchanged.
QString fileDialogFilter(const QString &filter)
{
    const qsizetype bar = filter.indexOf(u'|');
    if (bar < 0)
        return filter;
    return QStringLiteral("%1 (%2)").arg(filter.left(bar), filter.mid(bar + 1));
}

namespace {

// The file list's texts the toolkit takes from the system's settings (the
// date a file was changed, its size) or leaves untranslated (a folder's
// type): in the program's language, dates as dd.mm.yyyy hh:mm.
class FileListTexts : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        // The file model understands only its own indexes, so the proxy's index is mapped back
        // first.
        const QModelIndex file = mapToSource(index);
        switch (index.column()) {
        case 1:
            if (!files->isDir(file))
                return toolkitLocale().formattedDataSize(files->size(file), 1, QLocale::DataSizeTraditionalFormat);
            // A folder has no size to format and keeps the model's own text.
            break;
        case 2:
            if (files->isDir(file))
                return QStringLiteral("Папка");
            break;
        case 3:
            // The C locale and a fixed pattern keep system settings out of the date.
            return QLocale::c().toString(files->lastModified(file), QStringLiteral("dd.MM.yyyy HH:mm"));
        default:
            break;
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

std::unique_ptr<QFileDialog> makeSaveDialog(QWidget *parent, const QString &filter)
{
    auto dialog = std::make_unique<QFileDialog>(parent, QString(), QString(), fileDialogFilter(filter));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The dialog is the proxy's parent and deletes it.
    dialog->setProxyModel(new FileListTexts(dialog.get()));
    return dialog;
}

QString askSaveFileName(QWidget *parent, const QString &filter)
{
    const std::unique_ptr<QFileDialog> dialog = makeSaveDialog(parent, filter);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return QString();
    return dialog->selectedFiles().constFirst();
}

bool askPrinter(QWidget *parent, QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent);
    // On acceptance the dialog has already written the user's choices into the printer.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace app
