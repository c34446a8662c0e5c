#include "game.h"

Game g_game;
