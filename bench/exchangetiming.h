#pragma once

#include "figures.h"

#include <QString>

// The steps of exchanges with the meter, timed one by one with the same
// calls as the station's exchange; "receive" is mostly the meter's time to answer.
struct ExchangeSteps
{
    Samples open, configure, send, receive, close, whole;
};

ExchangeSteps timeExchanges(const QString &portPath, long count);
