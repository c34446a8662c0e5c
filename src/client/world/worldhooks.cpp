// The places where the layers above the world install what the world asks of them.
#include <client/world/materiallooks.h>
#include <client/world/recolorsource.h>
#include <client/world/shadersource.h>
#include <client/world/worldhost.h>

WorldHost* g_worldHost = nullptr;
ShaderSource* g_shaderSource = nullptr;
RecolorSource* g_recolorSource = nullptr;
MaterialLooks* g_materialLooks = nullptr;
