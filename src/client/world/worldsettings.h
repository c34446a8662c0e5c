#pragma once

#include <array>
#include <string>
#include <vector>

// What the world reads of the game session: the server's beat, the world's name and the switches for drawing
// creatures. The session writes them (its accessors forward here), so the world never asks the session.
struct WorldSettings {
    // Rows of r, g, b (0..255): health bands 0..5 of monsters, then the three name colours.
    using HealthColors = std::vector<std::array<int, 3>>;

    // Milliseconds of the server's tick; steps are timed in whole beats.
    int serverBeat = 50;
    std::string worldName;
    HealthColors healthColors{{0, 188, 0},   {80, 161, 80}, {161, 161, 0}, {191, 10, 10}, {145, 15, 15},
                              {133, 12, 12}, {0, 188, 0},   {0, 188, 0},   {0, 188, 0}};
    bool customColorsDisabled = false;
    // Creature pictures take the sprite-corrections file's offsets for every looktype, not only the forced ones.
    bool useSpriteCorrection = false;
    // Monsters and the local player hang their bars over their picture rather than over their square.
    bool useFixedHealthbarPosition = false;
    // Outlines round each creature's picture, for checking sprite corrections.
    bool drawCreatureBBox = false;
    // Names keep the plain colour and no shader, whatever the server styles them with.
    bool nameStylesDisabled = false;
    // Medal icons above a player's name: their side in pixels (at least 4) and how many share a row (at least 1).
    int medalSize = 16;
    int medalsPerRow = 5;
};

extern WorldSettings g_worldSettings;
