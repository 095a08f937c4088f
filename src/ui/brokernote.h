#pragma once

// A note in the status bar while a peer of the monitor (the MQTT broker)
// cannot be reached; hidden while all is well. It asks the peer's link once
// a second, so the link never calls into the window from its own thread.
// A long note is shortened with "…", the whole of it in the tooltip.

#include "elidedlabel.h"

#include <QTimer>

#include <functional>
#include <string>

class BrokerNote : public ElidedLabel
{
    Q_OBJECT

public:
    // `problem` gives "" while all is well, else the note's text (UTF-8).
    BrokerNote(std::function<std::string()> problem, QWidget *parent = nullptr);

    // Asks now instead of at the next second.
    void refresh();

private:
    std::function<std::string()> problem_;
    QTimer timer_;
};
