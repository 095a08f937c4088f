#pragma once

// The words a picture drawn as SVG shows, where it shows them, and whether
// each has room beside the next: measured with the picture's own font.

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QString>

#include <vector>

struct SvgLabel
{
    double left = 0;
    double width = 0;
    QString text;
};

// The labels that read as a clock time, "hh:nn", left to right, placed by
// their own x and the shift of the group they are drawn in.
inline std::vector<SvgLabel> svgTimeLabels(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString svg = QString::fromUtf8(file.readAll());
    static const QRegularExpression text(
        QStringLiteral(R"re((?:matrix\(1,0,0,1,([-\d.]+),[-\d.]+\)"[^<]*)?<text[^>]*x="([-\d.]+)"[^>]*)re"
                       R"re(font-family="([^"]+)" font-size="([\d.]+)"[^>]*>([^<]*)</text>)re"));
    static const QRegularExpression clock(QStringLiteral(R"(^(\d\d-\d\d )?\d\d:\d\d|\.\.\.|\x{2026})"));
    std::vector<SvgLabel> labels;
    for (auto found = text.globalMatch(svg); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        const QString words = match.captured(5).trimmed();
        if (!clock.match(words).hasMatch())
            continue;
        QFont font(match.captured(3));
        font.setPixelSize(match.captured(4).toInt());
        labels.push_back({match.captured(1).toDouble() + match.captured(2).toDouble(),
                          QFontMetricsF(font).horizontalAdvance(words), words});
    }
    std::sort(labels.begin(), labels.end(),
              [](const SvgLabel &a, const SvgLabel &b) { return a.left < b.left; });
    return labels;
}

// The first label cut short or overlapping the next, or an empty text when
// every one shows whole.
inline QString firstCrowdedLabel(const std::vector<SvgLabel> &labels)
{
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].text.endsWith(QLatin1String("...")) || labels[i].text.endsWith(QChar(0x2026)))
            return labels[i].text;
        if (i + 1 < labels.size() && labels[i].left + labels[i].width > labels[i + 1].left)
            return labels[i].text + QStringLiteral(" over ") + labels[i + 1].text;
    }
    return {};
}
