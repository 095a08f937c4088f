/*
 * Paints the status bar itself so that its line can be shortened to the room beside the visible
 * child widgets. messageRect() works out that room, shownMessage() shortens the line to it, and
 * paintEvent() draws the one inside the other. Neither result is cached, so a resize or a moved
 * widget counts at the next paint.
 */
#include "elidingstatusbar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>

namespace {

// Qt's own margins around the status bar's line.
constexpr int kLeftMargin = 6;
constexpr int kRightMargin = 12;
constexpr int kGapToWidget = 2;

} // namespace

ElidingStatusBar::ElidingStatusBar(QWidget *parent) : QStatusBar(parent)
{
    // Clearing the line emits an empty text, which removes the tooltip too.
    connect(this, &QStatusBar::messageChanged, this, &QWidget::setToolTip);
}

QString ElidingStatusBar::shownMessage() const
{
    return fontMetrics().elidedText(currentMessage(), Qt::ElideRight, messageRect().width());
}

QRect ElidingStatusBar::messageRect() const
{
    // Every widget this program puts beside the line stays there while the
    // line shows (a permanent widget), so all of them bound it.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    int left = kLeftMargin;
    int right = width() - kRightMargin;
    for (const QWidget *widget : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        // A child that is a window of its own has its position on the screen, not in the bar.
        if (!widget->isVisible() || widget->isWindow())
            continue;
        if (rightToLeft)
            left = std::max(left, widget->x() + widget->width() + kGapToWidget);
        else
            right = std::min(right, widget->x() - kGapToWidget);
    }
    // Left to right, a bar 400 wide with a widget at x 300 has right = min(388, 298), leaving 298
    // - 6 = 292. Widgets that take all the room give width 0, not a negative one.
    return {left, 0, std::max(0, right - left), height()};
}

// As QStatusBar paints itself, with the line elided.
void ElidingStatusBar::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QStyleOption panel;
    panel.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &panel, &painter, this);
    for (QWidget *widget : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect frame = widget->geometry().adjusted(-2, -1, 2, 1);
        if (!widget->isVisible() || widget->isWindow() || !event->rect().intersects(frame))
            continue;
        QStyleOption item(0);
        item.rect = frame;
        item.palette = palette();
        item.state = QStyle::State_None;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &item, &painter, widget);
    }
    if (currentMessage().isEmpty())
        return;
    painter.setPen(palette().windowText().color());
    painter.drawText(messageRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shownMessage());
}
