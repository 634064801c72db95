/*
 * Turns the overview's lines into the content of a printable report: facts, a key to the marks,
 * one table of all lines, then a page for each red or amber line. damReportContent puts the
 * sections in order and works from the lines alone, taking pictures through a callback. The
 * corrections of a page are computed once by lineCorrections and go both to its text and to its
 * table; the function is public so that whoever draws the chart can apply the same alignment.
 * Marks and figures come ready from each line's row, and no judgement is made here.
 */
#include "DamReport.h"

#include "CorrectionText.h"
#include "NumberText.h"
#include "PairReport.h"

namespace app {

namespace {

// The reference points into the row, so it is good only while that row lives; `line.row` must not
// be null.
const analysis::Health &healthOf(const model::Line &line)
{
    return line.row->of(line.y).health;
}

// Grey and green lines stay in the table and the counts but get no page, so the number of pages
// follows the findings and not the size of the dam.
bool needsPage(const model::Line &line)
{
    const analysis::Mark m = healthOf(line).mark;
    return m == analysis::Mark::Red || m == analysis::Mark::Amber;
}

// The columns of the dam's table in the report: the figures an engineer files.
constexpr int kTableColumns[] = {model::MarkColumn,    model::ReasonColumn,   model::ElementColumn,
                                 model::ManualColumn,  model::AutomaticColumn, model::CoordinateColumn,
                                 model::OffsetColumn,  model::StepDateColumn, model::StepSizeColumn,
                                 model::DriftColumn};

// Header and rows run over the same kTableColumns, so a column added there appears in both at the
// same place. A line is one coordinate, so a pair present in X and in Y takes two rows.
model::Table damTable(const std::vector<model::Line> &lines)
{
    model::Table t;
    t.name = QStringLiteral("Пары");
    for (int c : kTableColumns)
        t.header << model::columnTitle(c);
    for (const model::Line &line : lines) {
        std::vector<model::TableCell> row;
        for (int c : kTableColumns)
            row.push_back(model::cellOf(*line.row, line.y, c));
        t.rows.push_back(std::move(row));
    }
    return t;
}

// All five values go into one arg() call, which fills the places in a single pass: a "%1" inside a
// sensor's name is left as it stands.
QString lineTitle(const model::Line &line)
{
    const model::OverviewRow &r = *line.row;
    return QStringLiteral("%1 — %2: %3 / %4, координата %5")
        .arg(model::markText(healthOf(line).mark), r.element, r.manualName, r.automaticName,
             line.y ? QStringLiteral("Y") : QStringLiteral("X"));
}

// What the page's chart applies to the automatic series, in the pair report's words.
QString alignmentText(const std::vector<analysis::Correction> &corrections)
{
    if (corrections.empty())
        return QStringLiteral("Сдвиг ВЕЛТ: 0 мм (ряд ВЕЛТ как записан)");
    return QStringLiteral("ВЕЛТ выровнен по участкам (как в виде «ВЕЛТ по участкам», шаг %1 мм): ")
               .arg(model::displayNumber(kDamReportStepMm, 1)) +
           chart::correctionsSummaryText(corrections);
}

QStringList lineFacts(const model::Line &line, const std::vector<analysis::Correction> &corrections)
{
    const model::OverviewRow &r = *line.row;
    QStringList out{QStringLiteral("Ручной: %1 (код %2), ВЕЛТ: %3 (код %4), элемент «%5»")
                        .arg(r.manualName, QString::number(r.manual), r.automaticName, QString::number(r.automatic),
                             r.element),
                    alignmentText(corrections)};
    // Walks every column of the overview, not just kTableColumns, so a new text column reaches the
    // pages by itself. Pictures have no text, and the element, the sensors and the coordinate
    // already stand in the heading or the first fact. Empty cells leave no line.
    for (int c = 0; c < model::ColumnCount; ++c) {
        if (model::isPicture(c) || c == model::ElementColumn || c == model::ManualColumn ||
            c == model::AutomaticColumn || c == model::CoordinateColumn)
            continue;
        const QString text = model::cellText(model::cellOf(r, line.y, c));
        if (!text.isEmpty())
            out << model::columnTitle(c) + QStringLiteral(": ") + text;
    }
    return out;
}

} // namespace

std::vector<analysis::Correction> lineCorrections(const model::Line &line)
{
    const model::OverviewFigures &figures = line.row->of(line.y);
    if (!figures.analysis)
        return {};
    return analysis::segmentCorrections(*figures.analysis, kDamReportStepMm);
}

QStringList markKeyLines(const analysis::HealthLimits &l)
{
    const auto mm = [](double v, int decimals = 2) { return model::displayNumber(v, decimals); };
    // The arg() calls bind tighter than the plus, so they fill only the text after the mark's
    // name. The limits are printed from the struct, so changed limits change the key too.
    return {
        model::markText(analysis::Mark::Red) +
            QStringLiteral(": ВЕЛТ молчит дольше %1 сут. (от новейшего отсчёта плотины) или ступень за последние "
                           "12 мес. не меньше %2 мм или %3 σ̂")
                .arg(mm(l.silentDays, 0), mm(l.redStepMm), mm(l.redStepSigmas, 0)),
        model::markText(analysis::Mark::Amber) +
            QStringLiteral(": ступень меньше красной; дрейф последнего участка от %1 мм/год; возможная ступень "
                           "в конце ряда; шум разности σ̂ от %2 мм; пара не подтверждена данными; собственные "
                           "проверки ВЕЛТ (без изменений, скачок, шум, масштаб)")
                .arg(mm(l.driftMmPerYear), mm(l.noisySigmaMm)),
        model::markText(analysis::Mark::Grey) +
            QStringLiteral(": мало данных — меньше %1 пар за последние 12 мес., или анализа нет")
                .arg(model::displayInteger(static_cast<long long>(l.minRecentPairs))),
        model::markText(analysis::Mark::Green) + QStringLiteral(": ничего из названного"),
    };
}

output::ReportContent damReportContent(const std::vector<model::Line> &lines, const QString &damTitle,
                                       const QString &footer, const std::function<QImage(std::size_t)> &picture)
{
    output::ReportContent c;
    c.title = QStringLiteral("Отчёт по плотине: ") + damTitle;
    // The mark's enum value is the index, so the values must stay within 0 to 3; a further mark
    // needs a longer array and its own place in the text below.
    int counts[4] = {0, 0, 0, 0};
    for (const model::Line &line : lines)
        ++counts[static_cast<int>(healthOf(line).mark)];
    c.facts << QStringLiteral("Строк (пара и координата): %1; %2: %3, %4: %5, %6: %7, %8: %9")
                   .arg(model::displayInteger(static_cast<long long>(lines.size())),
                        model::markText(analysis::Mark::Red), QString::number(counts[int(analysis::Mark::Red)]),
                        model::markText(analysis::Mark::Amber), QString::number(counts[int(analysis::Mark::Amber)]),
                        model::markText(analysis::Mark::Grey), QString::number(counts[int(analysis::Mark::Grey)]),
                        model::markText(analysis::Mark::Green), QString::number(counts[int(analysis::Mark::Green)]));
    output::ReportSection key;
    key.heading = QStringLiteral("Ключ к отметкам");
    key.lines = markKeyLines();
    c.sections.push_back(std::move(key));
    output::ReportSection table;
    table.heading = QStringLiteral("Пары");
    table.table = damTable(lines);
    c.sections.push_back(std::move(table));
    // Pages follow the order of `lines`. The index passed to `picture` is the place in the whole
    // list, not the page's number: with lines green, red, amber the callback gets 1 and 2.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!needsPage(lines[i]))
            continue;
        output::ReportSection s;
        const std::vector<analysis::Correction> corrections = lineCorrections(lines[i]);
        s.heading = lineTitle(lines[i]);
        s.lines = lineFacts(lines[i], corrections);
        s.newPage = true;
        if (picture)
            s.picture = picture(i);
        // Without corrections the section keeps its default table, and alignmentText has already
        // stated the shift of 0 among the facts.
        if (!corrections.empty())
            s.table = correctionsTable(corrections);
        c.sections.push_back(std::move(s));
    }
    c.footer = footer;
    return c;
}

} // namespace app
