// WrenfieldStart: starts the newest launcher that lies beside it with its own arguments and exits at once.
#include <startstub/startstub.h>

#include <cstdlib>
#include <iostream>

#include <SDL.h>

namespace {

bool hasDisplay()
{
    for(const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if(const char* value = std::getenv(variable); value && *value)
            return true;
    return false;
}

// A warning box when a desktop is there to show it, otherwise (or when the box fails) standard error.
void warn(const std::string& appId, const std::string& text)
{
    if(hasDisplay()) {
        // The install's identity is the name the desktop knows the stub's box by.
        SDL_SetHint(SDL_HINT_APP_NAME, appId.c_str());
        if(SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Wrenfield", text.c_str(), nullptr) == 0)
            return;
    }
    std::cerr << text << std::endl;
}

}

int main(int argc, char** argv)
{
    StartStubHost host;
    host.warn = warn;
    return runStartStub(std::vector<std::string>(argv + 1, argv + argc), host);
}
