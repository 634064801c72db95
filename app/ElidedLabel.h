#pragma once

#include <QLabel>

namespace app {

// A one-line label that gives way when its row is too narrow: it may be
// squeezed down to nothing and then shows its text shortened with "…" at
// the end; text() keeps the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace app
