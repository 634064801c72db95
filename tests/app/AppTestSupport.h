#pragma once

#include "ConnectionSettings.h"
#include "Database.h"
#include "Unit1.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <string>

class QCPGraph;

namespace app::testing {

// Collects what reaches the error display for its lifetime instead of the
// modal box. Afterwards any error report fails the running test, so a
// forgotten error never blocks a test run in a modal loop.
class ErrorLog {
public:
    ErrorLog();
    ~ErrorLog();
    ErrorLog(const ErrorLog &) = delete;
    ErrorLog &operator=(const ErrorLog &) = delete;

    const QStringList &messages() const { return m_messages; }
    void clear() { m_messages.clear(); }

private:
    QStringList m_messages;
};

// Switches the C library locale (LC_ALL) and Qt's default locale to Russian,
// where numbers take a decimal comma, and puts both back at the end.
class RussianLocale {
public:
    RussianLocale();
    ~RussianLocale();
    RussianLocale(const RussianLocale &) = delete;
    RussianLocale &operator=(const RussianLocale &) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_savedC;
    QLocale m_savedQt;
    bool m_ok = false;
};

// The data module and the main window over it, created as the program does.
class Viewer {
public:
    explicit Viewer(const data::ConnectionSettings &settings);
    // Shows the window the way the event loop does at start (the first show
    // runs FormShow), waits for the first load and lets queued layout and
    // redraws happen.
    void show();

    data::TDM dm;
    TForm1 form;
};

// Lets queued events (layout, queued redraws) run.
void settle();

// Lets the event loop run until the window's reload, and the difference
// analysis of what it shows, have ended, then lets the queued redraw happen.
// Either still running after timeoutMs fails the test (and false is returned).
bool waitForLoad(TForm1 &form, int timeoutMs = 30000);

// Puts the mouse at `mouse` (the chart's pixels), gives the focus to the
// manual sensor list and presses `key` there: the chart's menu opened from
// the keyboard, as a user does with the Menu key or Shift+F10.
void pressKeyWithMouseOverChart(TForm1 &form, QPoint mouse, Qt::Key key, Qt::KeyboardModifiers keys);

// Days since 30.12.1899 of a calendar moment, counted independently of the
// program's own conversion.
double days(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The points of a series in order: keys (days) and values (millimetres).
QVector<double> keysOf(const QCPGraph *graph);
QVector<double> valuesOf(const QCPGraph *graph);

// Standard installation used by most tests: two elements, manual sensors 12
// and 15, automatic sensors 34 and 36 (36 without readings), sensors that
// never show (another kind code, an element that does not exist), and
// readings of 12, 15 and 34 in March and April 2021 including rows that are
// never plotted or exported (NULL, zero or 1e-10 in x or y).
std::string standardInstallation();
// Only the automatic sensor 34 with its readings, no manual sensor.
std::string automaticOnlyInstallation();
// Only the manual sensor 12 with its readings, no automatic sensor.
std::string manualOnlyInstallation();

// The plotted readings of the standard installation for each column.
struct ColumnReadings {
    QVector<double> manual;
    QVector<double> automatic;
};
ColumnReadings standardReadings(const QString &column);
// Dates (days since 30.12.1899) of the standard readings of sensors 12 and 34.
QVector<double> standardManualDates();
QVector<double> standardAutomaticDates();

inline const QString kStandardTitleBase = QStringLiteral("Секция 1: ОТ-1 - Секция 1: ВТ-1");
inline const QString kStandardSummary =
    QStringLiteral("Ручной: 01.03.2021 - 10.03.2021 (3 точек),   ВЕЛТ: 02.03.2021 - 20.03.2021 (5 точек)");

// Reads an .xlsx back with openpyxl: {"sheets": [...], "cells": {"A1": value, ...}}
// with date-times as ISO text; an empty object (and a test failure) when the
// file cannot be read.
QJsonObject readWorkbook(const QString &path);

} // namespace app::testing
