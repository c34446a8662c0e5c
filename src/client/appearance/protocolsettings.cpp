/*
 * Defines the settings object, with no features on at the start.
 */
#include "protocolsettings.h"

ProtocolSettings g_protocolSettings;
