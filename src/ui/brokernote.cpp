/*
 * Polls a callback by a timer and shows or hides its text as a note.
 */
#include "brokernote.h"

namespace {
constexpr int kAskEveryMs = 1000;
}

BrokerNote::BrokerNote(std::function<std::string()> problem, QWidget *parent)
    : ElidedLabel(parent), problem_(std::move(problem))
{
    setObjectName(QStringLiteral("brokerNote"));
    hide();
    connect(&timer_, &QTimer::timeout, this, &BrokerNote::refresh);
    timer_.start(kAskEveryMs);
    refresh();
}

void BrokerNote::refresh()
{
    const QString text = QString::fromStdString(problem_());
    // isHidden() tells the label's own flag, so a note in a window not yet shown counts as shown.
    if (text == this->text() && isHidden() == text.isEmpty())
        return;
    setText(text);
    setVisible(!text.isEmpty());
}
