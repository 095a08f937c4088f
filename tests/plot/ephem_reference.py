#!/usr/bin/python3
"""The sun's and moon's altitudes and the sun's -18 degree crossings from an
independent ephemeris (PyEphem), for the sky test to compare against.

usage: ephem_reference.py LAT LON ELEVATION UTC-SECONDS...
Prints one JSON object per moment: the altitudes there (geometric, no
refraction, of the centre, from the site), every -18 degree crossing of
the sun and every rising and setting of the moon in the day that follows
it."""

import json
import sys

import ephem

EPOCH = ephem.Date("1970/1/1 00:00:00")
DAY = 86400


def ephem_date(utc):
    return ephem.Date(EPOCH + utc / DAY)


def utc_seconds(date):
    return (float(date) - float(EPOCH)) * DAY


def crossings(observer, start):
    found = []
    for descending, follow in ((True, observer.next_setting), (False, observer.next_rising)):
        at = start
        while True:
            observer.date = ephem_date(at)
            try:
                when = utc_seconds(follow(ephem.Sun(), use_center=True))
            except (ephem.AlwaysUpError, ephem.NeverUpError):
                break
            if when > start + DAY:
                break
            found.append([when, descending])
            at = when + 60
    return sorted(found)


def moon_events(latitude, longitude, elevation, start):
    """The moon's risings and settings in the day after the moment, as the
    almanacs give them: PyEphem's defaults, the upper limb on the horizon
    with the standard atmosphere's refraction."""
    almanac = ephem.Observer()
    almanac.lat, almanac.lon = latitude, longitude
    almanac.elevation = float(elevation)
    found = []
    for rising, follow in ((True, almanac.next_rising), (False, almanac.next_setting)):
        at = start
        while True:
            almanac.date = ephem_date(at)
            try:
                when = utc_seconds(follow(ephem.Moon()))
            except (ephem.AlwaysUpError, ephem.NeverUpError):
                break
            if when > start + DAY:
                break
            found.append([when, rising])
            at = when + 60
    return sorted(found)


def main():
    latitude, longitude, elevation = sys.argv[1:4]
    observer = ephem.Observer()
    observer.lat, observer.lon = latitude, longitude
    observer.elevation = float(elevation)
    observer.pressure = 0  # geometric altitudes: no refraction
    for moment in sys.argv[4:]:
        utc = int(moment)
        observer.horizon = "0"
        observer.date = ephem_date(utc)
        sun, moon = ephem.Sun(observer), ephem.Moon(observer)
        observer.horizon = "-18"
        print(json.dumps({
            "utc": utc,
            "sun": float(sun.alt) * 180 / ephem.pi,
            "moon": float(moon.alt) * 180 / ephem.pi,
            "crossings": crossings(observer, utc),
            "moon_events": moon_events(latitude, longitude, elevation, utc),
        }))


main()
