#pragma once

#include "plotrequest.h"

#include <QFont>
#include <QString>

#include <optional>
#include <vector>

// A label centred on its place along an axis, in pixels.
struct PlacedLabel
{
    double x = 0;
    QString text;
};

// Whether each label has room beside its neighbours: half of each, with a
// gap between, within the distance of their places. Qt's chart cuts a label
// that has no room, silently, so the axes choose their steps by this.
bool labelsFit(const QFont &font, const std::vector<PlacedLabel> &labels);

// A picture narrower than the narrowest that shows its words whole is
// refused, with what would be cut and the width it needs: the usage error's
// exit code, or nothing when the size will do.
std::optional<int> refusedAsTooNarrow(const PlotRequest &request, int narrowest, const QString &words);
