/*
 * Checks a metrics text line by line against three patterns, carrying the family named by the last
 * HELP from one line to the next, so a family must come as HELP, then TYPE, then its samples. The
 * first line that breaks a rule ends the reading with an error that names it; what was read before
 * it stays in the result. Callers therefore look at the error before they use the samples or
 * types.
 */
#pragma once

// A strict reader of the Prometheus text format 0.0.4, as a scraper would
// read /metrics: every line is a HELP, a TYPE or a sample of the family
// just announced; names and values are well formed; the text ends in a line
// end. Gives the samples by name, or an error text.

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

struct Exposition
{
    // Empty when the whole text was read.
    QString error;
    QMap<QString, double> samples; // name{labels} -> value
    QMap<QString, QString> types;  // family -> type
};

inline bool parseSampleValue(const QString &text, double &value)
{
    if (text == QLatin1String("NaN") || text == QLatin1String("+Inf") || text == QLatin1String("-Inf")) {
        value = text == QLatin1String("NaN") ? qQNaN() : text.startsWith('+') ? qInf() : -qInf();
        return true;
    }
    static const QRegularExpression number(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?$"));
    bool ok = number.match(text).hasMatch();
    value = text.toDouble(&ok);
    return ok && number.match(text).hasMatch();
}

inline Exposition parseExposition(const QByteArray &body)
{
    Exposition out;
    const auto fail = [&out](int line, const QString &why) {
        out.error = QStringLiteral("line %1: %2").arg(line).arg(why);
        return out;
    };
    if (!body.endsWith('\n'))
        return fail(0, QStringLiteral("no final line end"));
    static const QRegularExpression help(QStringLiteral("^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) (.+)$"));
    static const QRegularExpression type(
        QStringLiteral("^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped)$"));
    // Group 1 is the name, 2 the labels with their braces, 5 the value.
    static const QRegularExpression sample(
        QStringLiteral("^([a-zA-Z_:][a-zA-Z0-9_:]*)(\\{([a-zA-Z_][a-zA-Z0-9_]*=\"([^\"\\\\\\n]|\\\\[\\\\\"n])"
                       "*\",?)*\\})? (\\S+)( -?\\d+)?$"));
    QSet<QString> helped;
    QString family;
    const QStringList lines = QString::fromUtf8(body).split('\n');
    // The final line end leaves one empty string after the split, which is not a line: "a\nb\n"
    // gives three parts, of which two are read.
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QString &line = lines[i];
        if (const auto m = help.match(line); m.hasMatch()) {
            if (helped.contains(m.captured(1)))
                return fail(i + 1, QStringLiteral("second HELP for ") + m.captured(1));
            helped.insert(m.captured(1));
            family = m.captured(1);
        } else if (const auto t = type.match(line); t.hasMatch()) {
            if (out.types.contains(t.captured(1)) || t.captured(1) != family)
                return fail(i + 1, QStringLiteral("TYPE out of place: ") + line);
            out.types.insert(t.captured(1), t.captured(2));
        } else if (const auto s = sample.match(line); s.hasMatch()) {
            double value = 0;
            if (s.captured(1) != family || !out.types.contains(family))
                return fail(i + 1, QStringLiteral("sample outside its family: ") + line);
            if (!parseSampleValue(s.captured(5), value))
                return fail(i + 1, QStringLiteral("bad value: ") + line);
            // The labels belong to the key as written, so one name may come again with other
            // labels.
            const QString key = s.captured(1) + s.captured(2);
            if (out.samples.contains(key))
                return fail(i + 1, QStringLiteral("repeated sample: ") + key);
            if (out.types.value(family) == QLatin1String("counter")
                && (!family.endsWith("_total") || value < 0))
                return fail(i + 1, QStringLiteral("not a counter: ") + line);
            out.samples.insert(key, value);
        } else {
            return fail(i + 1, QStringLiteral("not a line of the format: ") + line);
        }
    }
    return out;
}
