#pragma once

// The recording-download and local-recording functions of g_game.
void registerRecordingLuaFunctions();
