/*
 * Keeps the whole text in QLabel and shortens it afresh at each paint, so a resize needs no new
 * text, while the size hints let a layout squeeze the label.
 */
#include "elidedlabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setText(const QString &text)
{
    // QLabel::setText is not virtual: a call through a QLabel pointer would leave the old tooltip.
    QLabel::setText(text);
    setToolTip(text);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for a few letters and the ellipsis; the status bar gives the rest
    // when it has it.
    const QSize full = QLabel::minimumSizeHint();
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("No reply…"));
    return {std::min(full.width(), least), full.height()};
}

QSize ElidedLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    // With a bar 400 wide, a text wanting 300 gets 200; the minimum wins over a smaller half.
    if (const QWidget *bar = parentWidget())
        hint.setWidth(std::max(minimumSizeHint().width(), std::min(hint.width(), bar->width() / 2)));
    return hint;
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}
