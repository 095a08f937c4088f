#pragma once

// The INDI weather device "Noxel Zenitor": the sky quality, the CSF and
// whether it is safe to observe, as the monitor serves them. Ekos parks on
// its WEATHER_STATUS; a camera that picks it as its sky-quality device
// writes SKY_QUALITY's SKY_BRIGHTNESS into its FITS headers.

#include "monitorfeed.h"
#include "weatherreport.h"

#include <indiweather.h>

#include <memory>
#include <optional>
#include <string>

class ZenitorWeather : public INDI::Weather
{
public:
    ZenitorWeather();
    ~ZenitorWeather() override;

    const char *getDefaultName() override;
    bool initProperties() override;
    bool updateProperties() override;
    void ISGetProperties(const char *dev) override;
    bool ISNewText(const char *dev, const char *name, char *texts[], char *names[], int n) override;

protected:
    bool Connect() override;
    bool Disconnect() override;
    IPState updateWeather() override;
    bool saveConfigItems(FILE *fp) override;

private:
    static void onNews(int fd, void *self);

    void follow();
    void stopFollowing();
    void takeNews();
    WeatherReport reportNow() const;
    void showNow();
    void showValues(const WeatherReport &report);

    // The elements of MONITOR_READING.
    enum ReadingText { kValuesState, kLastReading, kLogState, kReadingTexts };

    INDI::PropertyText addressTP_{1};
    INDI::PropertyNumber skyQualityNP_{1};
    INDI::PropertyText readingTP_{kReadingTexts};

    std::unique_ptr<MonitorFeed> feed_;
    int newsCallback_ = -1;
    FeedNews news_;
    std::optional<SkySnapshot> sky_;
    bool shownSafe_ = false;
    bool shownStale_ = true;
    bool shownOnce_ = false;
    std::string shownLogNotice_;
};
