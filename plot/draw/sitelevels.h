#pragma once

#include "darksky.h"
#include "plotrequest.h"
#include "skyjudge.h"

#include <optional>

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

private:
    void learn(const PlotRequest &request);

    std::optional<Ephemeris> ownSky_;
    std::optional<DarkSkyClock> dark_;
    std::optional<double> clearSky_;
};
