#pragma once

#include <framework/window/sdlwindow.h>

#include <SDL.h>

// The mouse moved to (x, y) of the program's window and a left click there, pushed onto the window's event queue
// as the user's input would arrive.
inline void pushLeftClick(int x, int y)
{
    const Uint32 window = SDL_GetWindowID(sdlWindow().getSDLWindow());
    SDL_Event motion{};
    motion.motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = window;
    motion.motion.x = x;
    motion.motion.y = y;
    SDL_PushEvent(&motion);
    for(const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event button{};
        button.button.type = type;
        button.button.windowID = window;
        button.button.button = SDL_BUTTON_LEFT;
        button.button.x = x;
        button.button.y = y;
        SDL_PushEvent(&button);
    }
}
