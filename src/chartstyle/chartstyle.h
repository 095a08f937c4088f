#pragma once

#include <QColor>
#include <QPen>

// The look the trend chart and the whole-night plot share.

inline const QColor kChartGridColour{0xC0, 0xC0, 0xC0}; // silver

// Width 0 draws one pixel wide at any scale. A pen of width 1 looks the same
// on screen, but a scene then works out the outline of every grid line by
// stroking it, each time it asks for the line's extent while painting.
inline QPen chartLinePen(const QColor &colour)
{
    return QPen(colour, 0, Qt::SolidLine);
}

inline QPen chartGridPen(const QColor &colour = kChartGridColour)
{
    return QPen(colour, 0, Qt::DotLine);
}
