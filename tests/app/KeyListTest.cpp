// F1: the list of every key of the window, made from its actions; the
// buttons' hints name their keys.

#include "AppTestSupport.h"
#include "TestDb.h"

#include "CommandTable.h"

#include <QAction>
#include <QComboBox>
#include <QRegularExpression>
#include <QDialog>
#include <QFile>
#include <QHelpEvent>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

class KeyList : public ::testing::Test {
protected:
    // The set-up sits here and not in a constructor because ASSERT_TRUE returns from its function,
    // which gtest allows only where the function returns void. The window has to be active before
    // a test runs, since Qt gives shortcuts only to the active window.
    void SetUp() override
    {
        db.exec(testing::standardInstallation());
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
        viewer->form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer->form));
    }
    // Members are destroyed in reverse order, so the viewer goes first, while the error log and
    // the database it was built on still exist.
    testdb::Scratch db;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

TEST_F(KeyList, F1ListsEveryKeyOfTheWindowInRussianAsTheReadmeDoes)
{
    TForm1 &form = viewer->form;
    // The key goes to a combo box, not to the window itself, so F1 has to work while a control has
    // the focus.
    QTest::keyClick(form.ManualSensComboBox, Qt::Key_F1);
    auto *window = form.findChild<QDialog *>(QStringLiteral("KeyList"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Клавиши и команды"));
    const QTableWidget *table = window->findChild<QTableWidget *>();
    ASSERT_TRUE(table);

    // Every action with a key is a line, with its key as the system writes it.
    QStringList keys, commands;
    for (int r = 0; r < table->rowCount(); ++r) {
        keys << table->item(r, 0)->text();
        commands << table->item(r, 1)->text();
    }
    // Counting the actions with keys and comparing the count with the rows catches a row that
    // belongs to no action as well as a missing one.
    int withKeys = 0;
    for (const QAction *a : form.actions()) {
        if (a->shortcuts().isEmpty())
            continue;
        ++withKeys;
        // The keys are searched as one joined string because a cell may hold several, as "Menu,
        // Shift+F10" does. Only the first shortcut of an action is looked up here.
        EXPECT_TRUE(keys.join(", ").contains(a->shortcut().toString(QKeySequence::NativeText)))
            << a->shortcut().toString().toStdString();
    }
    EXPECT_EQ(table->rowCount(), withKeys);
    for (const char *key : {"Ctrl+L", "Home", "Ctrl+Home", "Ctrl+C", "F5", "Ctrl+P", "Ctrl+S", "Ctrl+E", "Ctrl+D",
                            "Ctrl+Shift+D", "Ctrl+Shift+O", "Esc", "F1", "Menu, Shift+F10"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    // In Russian: each command's text has Cyrillic letters, the alignment its fixed text.
    for (const QString &c : commands)
        EXPECT_TRUE(c.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]")))) << c.toStdString();
    EXPECT_TRUE(commands.contains(QStringLiteral("Весь ряд")));
    EXPECT_FALSE(commands.join("").contains(u'…'));

    // The README's key tables name every key of the list.
    QFile readme(QStringLiteral(PROJECT_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // The bars around the key make the match a whole table cell, so "Home" is not found merely
    // because "Ctrl+Home" is there.
    for (const QString &k : keys)
        EXPECT_TRUE(text.contains(QStringLiteral("| ") + k + QStringLiteral(" |"))) << k.toStdString();
    EXPECT_TRUE(errors.messages().isEmpty());
}

TEST_F(KeyList, TheButtonsHintsNameTheirKeysBesideTheirOwnText)
{
    TForm1 &form = viewer->form;
    const struct {
        QToolButton *button;
        QString tip, shown;
    } cases[] = {
        {form.RefreshButton, "Обновить", "Обновить (F5)"},
        {form.PrintButton, "Печать графиков", "Печать графиков (Ctrl+P)"},
        {form.ExcelButton, "Экспорт в Excel", "Экспорт в Excel (Ctrl+E)"},
        {form.SavePictureButton, "Сохранить как изображение", "Сохранить как изображение (Ctrl+S)"},
    };
    for (const auto &c : cases) {
        const QPoint at = c.button->rect().center();
        // Sending the help event directly avoids waiting for the hover delay. It carries the same
        // point twice, in the button's coordinates and in the screen's.
        QHelpEvent help(QEvent::ToolTip, at, c.button->mapToGlobal(at));
        QApplication::sendEvent(c.button, &help);
        // The shown text and the button's property are checked apart: the key is added only to
        // what pops up, and toolTip() must not gain a "(F5)" of its own.
        EXPECT_EQ(QToolTip::text(), c.shown);
        EXPECT_EQ(c.button->toolTip(), c.tip) << "the button's own hint stays as it is";
        QToolTip::hideText();
    }
}

} // namespace
} // namespace app
