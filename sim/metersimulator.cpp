#include "metersimulator.h"
