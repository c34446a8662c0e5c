/*
 * Holds the one shared settings object, starting from the header's defaults.
 */
#include "worldsettings.h"

WorldSettings g_worldSettings;
