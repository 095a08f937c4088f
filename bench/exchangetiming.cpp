/*
 * Repeats the exchange on one MeterPort, opened and closed anew each round, and times every call
 * as well as the round.
 */
#include "exchangetiming.h"

#include "meterport.h"

ExchangeSteps timeExchanges(const QString &portPath, long count)
{
    ExchangeSteps steps;
    MeterPort port;
    for (long i = 0; i < count; ++i) {
        const auto start = BenchClock::now();
        auto stepStart = start;
        // The clock restarts after the sample is stored, so storing it counts towards `whole` but
        // towards no single step.
        const auto step = [&stepStart](Samples &samples) {
            samples.add(millisecondsSince(stepStart));
            stepStart = BenchClock::now();
        };
        port.open(portPath.toStdString());
        step(steps.open);
        port.configure(kMeterLineSettings);
        step(steps.configure);
        port.sendString("rx");
        step(steps.send);
        port.recvString(100);
        step(steps.receive);
        port.close();
        step(steps.close);
        steps.whole.add(millisecondsSince(start));
    }
    return steps;
}
