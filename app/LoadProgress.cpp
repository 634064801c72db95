/*
 * Decides when a load becomes visible and keeps the busy cursor balanced. The cancel action's
 * enabled state doubles as the flag that a load is running: loadStarted() sets it and pushes the
 * cursor, loadEnded() clears it and pops the cursor. The single-shot delay timer brings the widget
 * up, after which the repeating tick rewrites the label from the caller's callback.
 */
#include "LoadProgress.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

namespace app {

LoadProgress::LoadProgress(QAction *cancel, QWidget *parent) : QWidget(parent), m_cancelAction(cancel)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_text = new QLabel(this);
    auto *bar = new QProgressBar(this);
    bar->setRange(0, 0); // the number of rows is not known beforehand
    bar->setFixedSize(60, 12);
    bar->setTextVisible(false);
    // The button keeps its own word: the command's text names the command in menus.
    m_cancel = new QToolButton(this);
    m_cancel->setAutoRaise(true);
    m_cancel->setText(QStringLiteral("Отмена"));
    m_cancel->setToolTip(QStringLiteral("Прервать загрузку (Esc)"));
    connect(m_cancel, &QToolButton::clicked, m_cancelAction, &QAction::trigger);
    row->addWidget(m_text);
    row->addWidget(bar);
    row->addWidget(m_cancel);
    // Never squeezed: the summary beside it gives way first.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    hide();

    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    m_delay->setInterval(kDelayMs);
    m_tick = new QTimer(this);
    m_tick->setInterval(100);
    connect(m_delay, &QTimer::timeout, this, [this] {
        if (!m_cancelAction->isEnabled())
            return; // ended meanwhile
        // Filled before show(), so the label doesn't appear with the text of an earlier load.
        updateText();
        show();
        m_tick->start();
    });
    connect(m_tick, &QTimer::timeout, this, &LoadProgress::updateText);
}

void LoadProgress::updateText()
{
    if (m_textOf)
        m_text->setText(m_textOf());
}

void LoadProgress::loadStarted(std::function<QString()> text)
{
    m_textOf = std::move(text);
    // Override cursors stack, so a load that replaces a running one must not push a second:
    // loadEnded() pops just one.
    if (!m_cancelAction->isEnabled()) {
        m_cancelAction->setEnabled(true);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    // A replacement at 200 ms leaves the delay running, so the widget still appears 300 ms after
    // the first start.
    if (!isVisible() && !m_delay->isActive())
        m_delay->start();
}

void LoadProgress::loadEnded()
{
    m_delay->stop();
    m_tick->stop();
    hide();
    if (m_cancelAction->isEnabled()) {
        m_cancelAction->setEnabled(false);
        QApplication::restoreOverrideCursor();
    }
}

} // namespace app
