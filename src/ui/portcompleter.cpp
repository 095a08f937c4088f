#include "portcompleter.h"

#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QSerialPortInfo>
#include <QStandardItemModel>

#include <algorithm>
#include <utility>

namespace {

constexpr int kNameRole = Qt::UserRole;

QStringList stableLinksIn(const QString &byIdFolder)
{
    QStringList links;
    const QFileInfoList entries =
        QDir(byIdFolder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // A link whose device is gone is no port to offer.
        if (entry.isSymLink() && entry.exists())
            links.append(entry.absoluteFilePath());
    }
    return links;
}

// A device name as its stem and its number: ttyUSB and 10 for ttyUSB10.
std::pair<QStringView, qulonglong> stemAndNumber(const QString &name)
{
    qsizetype stemLength = name.size();
    while (stemLength > 0 && name.at(stemLength - 1).isDigit())
        --stemLength;
    return {QStringView(name).left(stemLength), QStringView(name).mid(stemLength).toULongLong()};
}

// ttyUSB2 before ttyUSB10, whatever the locale's collation.
void sortNaturally(QStringList &names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const auto [stemA, numberA] = stemAndNumber(a);
        const auto [stemB, numberB] = stemAndNumber(b);
        if (stemA != stemB)
            return stemA < stemB;
        if (numberA != numberB)
            return numberA < numberB;
        return a < b;
    });
}

// Keeps the completer's list in step with the ports that exist. Lives as a
// child of the edit box and only watches it.
class PortListRefresher : public QObject
{
public:
    PortListRefresher(QLineEdit *edit, QStandardItemModel *model, PortNameSource source)
        : QObject(edit), model_(model), source_(std::move(source))
    {
        edit->installEventFilter(this);
        // textEdited comes from the user's typing only, not from setText, and
        // before the completer filters the list for the new text.
        connect(edit, &QLineEdit::textEdited, this, &PortListRefresher::refresh);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            refresh();
        return QObject::eventFilter(watched, event);
    }

private:
    void refresh()
    {
        const QStringList names = source_();
        // An unchanged list is not set again, so an open popup stays as it is.
        if (names == names_)
            return;
        names_ = names;
        model_->clear();
        for (const QString &name : names) {
            // The name goes into the box; the popup shows the description
            // beside it where the system has one.
            const QString description = portDescription(name);
            auto *item =
                new QStandardItem(description.isEmpty() ? name : name + QStringLiteral("  ") + description);
            item->setData(name, kNameRole);
            item->setToolTip(description);
            model_->appendRow(item);
        }
    }

    QStandardItemModel *model_;
    PortNameSource source_;
    QStringList names_;
};

} // namespace

QStringList portCompletions(const QStringList &systemLocations, const QString &byIdFolder)
{
    QStringList devices = systemLocations;
    devices.removeDuplicates();
    sortNaturally(devices);
    QStringList names = stableLinksIn(byIdFolder);
    for (const QString &device : std::as_const(devices)) {
        if (!names.contains(device))
            names.append(device);
    }
    return names;
}

#ifdef Q_OS_WIN

// The names a Windows user types and Device Manager shows, "COM3", not the
// device paths behind them (\\.\COM3).
QStringList availablePortNames()
{
    QStringList names;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        names.append(port.portName());
    names.removeDuplicates();
    sortNaturally(names);
    return names;
}

QString portDescription(const QString &name)
{
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) {
        if (port.portName() == name && !port.description().isEmpty())
            return port.description() + QStringLiteral(" (") + name + QLatin1Char(')');
    }
    return {};
}

#else

QStringList availablePortNames()
{
    QStringList locations;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        locations.append(port.systemLocation());
    return portCompletions(locations, QString::fromLatin1(kSerialByIdFolder));
}

QString portDescription(const QString &)
{
    return {};
}

#endif

void attachPortCompleter(QLineEdit *edit, PortNameSource source)
{
    auto *model = new QStandardItemModel(edit);
    auto *completer = new QCompleter(model, edit);
    completer->setCompletionRole(kNameRole);
    // A part of the name is enough: "ttyUSB", or the meter's maker in a
    // stable name.
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    edit->setCompleter(completer);
    new PortListRefresher(edit, model, std::move(source));
}
