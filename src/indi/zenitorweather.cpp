#include "zenitorweather.h"

#include "clocks.h"
#include "skysnapshot.h"

#include <cstring>
#include <ctime>

namespace {

const MonitorAddress kDefaultMonitor{"127.0.0.1", 11111};
const std::string kDefaultAddress = describeHostAndPort(kDefaultMonitor);
constexpr const char *kSkyQuality = "WEATHER_SKY_QUALITY";
constexpr const char *kCsf = "WEATHER_CSF";
constexpr const char *kSafe = "WEATHER_SAFE";

std::string utcText(std::int64_t unixMs)
{
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

ZenitorWeather::ZenitorWeather()
{
    setVersion(1, 0);
    // The monitor is reached over HTTP by the feed, not through a port of
    // INDI's connection plug-ins.
    setWeatherConnection(CONNECTION_NONE);
}

ZenitorWeather::~ZenitorWeather()
{
    stopFollowing();
}

const char *ZenitorWeather::getDefaultName()
{
    return "Noxel Zenitor";
}

bool ZenitorWeather::initProperties()
{
    INDI::Weather::initProperties();
    addParameter(kSkyQuality, "Sky quality (mag/arcsec²)", 0, 30, 0);
    addParameter(kCsf, "Clear Sky Factor", 0, 1000, 0);
    // 1 while the monitor's safety rule says safe: the one critical
    // parameter, so WEATHER_STATUS is Alert exactly when the Alpaca
    // SafetyMonitor says unsafe.
    addParameter(kSafe, "Safe to observe (1 yes, 0 no)", 1, 1, 0);
    setCriticalParameter(kSafe);

    addressTP_[0].fill("ADDRESS", "Host:port", kDefaultAddress.c_str());
    addressTP_.fill(getDeviceName(), "MONITOR_ADDRESS", "Monitor", OPTIONS_TAB, IP_RW, 60, IPS_IDLE);
    skyQualityNP_[0].fill("SKY_BRIGHTNESS", "Sky quality (mag/arcsec²)", "%6.2f", 0, 30, 0, 0);
    skyQualityNP_.fill(getDeviceName(), "SKY_QUALITY", "Sky quality", MAIN_CONTROL_TAB, IP_RO, 60, IPS_IDLE);
    readingTP_[kValuesState].fill("STATE", "Values", "not connected");
    readingTP_[kLastReading].fill("LAST_READING", "Newest reading (UTC)", "");
    readingTP_[kLogState].fill("LOG", "Reading log", "");
    readingTP_.fill(getDeviceName(), "MONITOR_READING", "Monitor", MAIN_CONTROL_TAB, IP_RO, 60, IPS_IDLE);
    // No simulation and no polling period: the readings come as the monitor
    // takes them.
    addDebugControl();
    addConfigurationControl();
    return true;
}

void ZenitorWeather::ISGetProperties(const char *dev)
{
    INDI::Weather::ISGetProperties(dev);
    // The address can be set before connecting, and comes from the saved
    // configuration.
    defineProperty(addressTP_);
    loadConfig(true, addressTP_.getName());
}

bool ZenitorWeather::updateProperties()
{
    INDI::Weather::updateProperties();
    if (isConnected()) {
        defineProperty(skyQualityNP_);
        defineProperty(readingTP_);
    } else {
        deleteProperty(skyQualityNP_.getName());
        deleteProperty(readingTP_.getName());
    }
    return true;
}

bool ZenitorWeather::ISNewText(const char *dev, const char *name, char *texts[], char *names[], int n)
{
    if (dev == nullptr || std::strcmp(dev, getDeviceName()) != 0 || !addressTP_.isNameMatch(name))
        return INDI::Weather::ISNewText(dev, name, texts, names, n);
    const char *wanted = n == 1 && texts[0] ? texts[0] : "";
    if (!parseMonitorAddress(wanted)) {
        addressTP_.setState(IPS_ALERT);
        addressTP_.apply("Not a monitor address (HOST:PORT or [IPv6]:PORT): %s", wanted);
        return true;
    }
    addressTP_.update(texts, names, n);
    addressTP_.setState(IPS_OK);
    addressTP_.apply();
    saveConfig(true, addressTP_.getName());
    if (isConnected())
        follow();
    return true;
}

bool ZenitorWeather::saveConfigItems(FILE *fp)
{
    INDI::Weather::saveConfigItems(fp);
    addressTP_.save(fp);
    return true;
}

bool ZenitorWeather::Connect()
{
    follow();
    return true;
}

bool ZenitorWeather::Disconnect()
{
    stopFollowing();
    return true;
}

void ZenitorWeather::follow()
{
    if (feed_) {
        IERmCallback(newsCallback_);
        feed_.reset();
    }
    sky_.reset();
    news_ = {};
    shownOnce_ = false; // a new monitor's first news goes out whole
    const std::optional<MonitorAddress> address = parseMonitorAddress(addressTP_[0].getText());
    feed_ = std::make_unique<MonitorFeed>(address.value_or(kDefaultMonitor));
    newsCallback_ = IEAddCallback(feed_->wakeFd(), &ZenitorWeather::onNews, this);
    LOGF_INFO("Following the monitor at %s", addressTP_[0].getText());
}

void ZenitorWeather::stopFollowing()
{
    if (feed_)
        IERmCallback(newsCallback_);
    feed_.reset();
}

void ZenitorWeather::onNews(int, void *self)
{
    static_cast<ZenitorWeather *>(self)->takeNews();
}

void ZenitorWeather::takeNews()
{
    if (!feed_)
        return;
    const bool wasFollowed = news_.followed;
    const std::uint64_t previousStream = news_.stream;
    news_ = feed_->take();
    if (auto sky = snapshotFromState(news_.stateJson, news_.receivedUnixMs, news_.receivedSteadyMs)) {
        if (sky_ && news_.stream == previousStream)
            dateByTheStream(*sky, *sky_, news_.receivedSteadyMs);
        sky_ = sky;
    }
    if (wasFollowed != news_.followed) {
        if (news_.followed)
            LOG_INFO("Receiving the monitor's readings");
        else
            LOGF_WARN("Lost the monitor: %s", news_.problem.c_str());
    }
    showNow();
}

WeatherReport ZenitorWeather::reportNow() const
{
    return weatherReport(sky_, news_.followed, news_.problem, steadyNowMs());
}

// The base class asks for the values at its own update period (the
// monitor's events ask in between, through showNow()); they are set here
// alone. libindi 1.9.9 sets the status light only from values it takes as
// valid, and leaves it as it was for invalid ones: stale values go over once
// as valid (and not safe), so the light says unsafe, and as invalid from
// then on.
IPState ZenitorWeather::updateWeather()
{
    const WeatherReport report = reportNow();
    setParameterValue(kSkyQuality, report.skyQuality);
    setParameterValue(kCsf, report.csf);
    setParameterValue(kSafe, report.safe ? 1 : 0);
    showValues(report);
    if (report.stale && critialParametersLP.s == IPS_ALERT)
        return IPS_ALERT;
    return IPS_OK;
}

void ZenitorWeather::showNow()
{
    if (!isConnected())
        return;
    // The base class checks the critical parameter at every update and, while
    // it is in its danger zone, puts a caution into every client's log: so it
    // is asked for an update when the state changes, and with each reading
    // only while all is well. Stale values take it two updates (see
    // updateWeather()). The sky quality goes out with every reading in
    // SKY_QUALITY (the cameras' FITS headers read it there).
    const WeatherReport report = reportNow();
    const bool changed = !shownOnce_ || report.safe != shownSafe_ || report.stale != shownStale_;
    if (!changed && !(report.safe && !report.stale)) {
        showValues(report);
        return;
    }
    checkWeatherUpdate();
    if (report.stale && ParametersNP.s != IPS_ALERT)
        checkWeatherUpdate();
}

void ZenitorWeather::showValues(const WeatherReport &report)
{
    const IPState values = report.stale ? IPS_ALERT : IPS_OK;
    skyQualityNP_[0].setValue(report.skyQuality);
    skyQualityNP_.setState(values);
    skyQualityNP_.apply();
    readingTP_[kValuesState].setText(report.stale ? "stale: " + report.why : std::string("current"));
    readingTP_[kLastReading].setText(sky_ && sky_->hasReading ? utcText(sky_->lastReadingUnixMs)
                                                              : std::string());
    readingTP_[kLogState].setText(!sky_                     ? std::string()
                                  : sky_->logNotice.empty() ? std::string("writing")
                                                            : sky_->logNotice);
    readingTP_.setState(values);
    readingTP_.apply();
    if (report.stale && !shownStale_)
        LOGF_WARN("The values are stale: %s", report.why.c_str());
    if (sky_ && !sky_->logNotice.empty() && sky_->logNotice != shownLogNotice_)
        LOGF_WARN("%s", sky_->logNotice.c_str());
    shownLogNotice_ = sky_ ? sky_->logNotice : std::string();
    shownSafe_ = report.safe;
    shownStale_ = report.stale;
    shownOnce_ = true;
}
