#pragma once

#include "timestamp.h"

// The local date and time now, fractions of a second dropped.
LocalDateTime localNow();
