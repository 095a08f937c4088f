#pragma once

#include <QLabel>

// A one-line plain-text label for the status bar that may be narrower than
// its text: it shows as much as fits, ending in "…", and the whole text as
// its tooltip, so a long notice neither widens the fixed window nor is cut
// off unseen. text() stays the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // Sets the whole text and the tooltip with it.
    void setText(const QString &text);

    // What the label shows at its present width.
    QString shownText() const;

    QSize minimumSizeHint() const override;
    // At most half of the status bar, so the status line beside it keeps
    // room to be read.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
