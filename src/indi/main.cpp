// noxel-zenitor-indi: started by indiserver, it speaks INDI's XML on its
// standard input and output. The driver library brings main() and hands
// every request to the devices constructed before it runs, so the one
// device is built here at start-up, as every INDI driver does it.

#include "zenitorweather.h"

namespace {
ZenitorWeather device;
}
