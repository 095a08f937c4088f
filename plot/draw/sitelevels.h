#pragma once

#include "darksky.h"
#include "plotrequest.h"
#include "skyjudge.h"

#include <optional>
#include <vector>

// What the level rule knows for a request. With --site and the variability
// rule, the site's clear sky is learned first, from the blocks judged clear
// under a dark, moonless sky in every log the request names (a log of
// several nights, several logs, a season), so an overcast night is judged
// against the clear ones. Without --site only the natural sky's bound
// applies: twilight and moonlight brighten the sky as a town's overcast
// does, and the readings alone cannot tell them apart.
class SiteSkyLevels
{
public:
    // Reads the logs once, quietly: what is wrong with them is told when
    // they are read for the picture. `sky` may be none; one is made for a
    // site then.
    SiteSkyLevels(const PlotRequest &request, Ephemeris *sky);

    SkyLevels levels();
    const std::optional<double> &clearSky() const { return clearSky_; }
    // The request's log of that index as it was read to learn from, so that
    // it is not read twice; none when it was not kept (no site, or more
    // readings than memory is given for them).
    const RecordedLog *recorded(std::size_t index) const;

private:
    void learn(const PlotRequest &request);

    std::vector<RecordedLog> recorded_;
    std::optional<Ephemeris> ownSky_;
    std::optional<DarkSkyClock> dark_;
    std::optional<double> clearSky_;
};
