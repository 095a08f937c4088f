#include "logzone.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

ZoneOffset offsetOf(const QTimeZone::OffsetData &data, qint64 fromUtc)
{
    return {fromUtc, data.offsetFromUtc, data.abbreviation.toStdString()};
}

// A zone known only by its rule (TZ=UTC, "Etc/GMT-1" on some systems) gives
// Qt no offset data, only its offset.
ZoneOffset firstOffsetOf(const QTimeZone &zone, const QDateTime &from)
{
    const QTimeZone::OffsetData data = zone.offsetData(from);
    if (data.atUtc.isValid())
        return offsetOf(data, from.toSecsSinceEpoch());
    return {from.toSecsSinceEpoch(), zone.offsetFromUtc(from), zone.abbreviation(from).toStdString()};
}

// The zone's offsets from three days before the year's wall clock begins to
// three days after it ends.
ZoneYear yearOf(const QTimeZone &zone, int year)
{
    const QDateTime from = QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC).addDays(-3);
    const QDateTime to = QDateTime(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC).addDays(3);
    ZoneYear offsets{firstOffsetOf(zone, from)};
    if (zone.hasTransitions()) {
        for (const QTimeZone::OffsetData &change : zone.transitions(from, to))
            offsets.push_back(offsetOf(change, change.atUtc.toSecsSinceEpoch()));
    }
    return offsets;
}

LogZone logZoneOf(const QTimeZone &zone, const QString &name)
{
    return {name, [zone](int year) { return yearOf(zone, year); }};
}

} // namespace

LogZone systemLogZone()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return logZoneOf(zone, QString::fromUtf8(zone.id()));
}

std::optional<LogZone> namedLogZone(const QString &ianaName)
{
    const QByteArray id = ianaName.toUtf8();
    if (!QTimeZone::isTimeZoneIdAvailable(id))
        return std::nullopt;
    return logZoneOf(QTimeZone(id), ianaName);
}
