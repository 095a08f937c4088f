#pragma once

#include <QStatusBar>

// The main window's status bar: its line, when the notices beside it leave
// too little room, is shortened visibly with "…" rather than cut off, and
// the whole line is its tooltip. currentMessage() stays the whole line.
class ElidingStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    explicit ElidingStatusBar(QWidget *parent = nullptr);

    // What the bar shows of its line at its present width.
    QString shownMessage() const;

    // The room the line has: the bar less the widgets beside it.
    QRect messageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
