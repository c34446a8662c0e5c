/*
 * Defines the pointer to the installed recolour cache, null at first.
 */
#include "recolortexturecache.h"

RecolorTextureCache* g_recolorTextureCache = nullptr;
