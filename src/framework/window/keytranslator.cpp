/*
 * Turns an SDL key into the program's key code, and SDL's modifier state into the program's
 * modifier bits. translate settles the keypad first, then drops modifier keys, then asks the
 * keyboard layout for the typing block, and falls back to the fixed table for the rest. The order
 * matters, as each step catches keys that a later one would read differently. isModifier uses the
 * same table lookup as that fallback, so both agree on what a remapped key means.
 */
#include <framework/window/keytranslator.h>

#include <unordered_map>

namespace {

struct KeyRow {
    SDL_Keycode sym;
    SDL_Scancode scancode;
    Fw::Key key;
};

// One row per SDL key outside the typing block, which the keyboard layout maps. The keypad's digits and its
// decimal key are missing on purpose: their meaning depends on NumLock (see translate).
constexpr KeyRow keyTable[] = {
    {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, Fw::KeyEscape},
    {SDLK_TAB, SDL_SCANCODE_TAB, Fw::KeyTab},
    {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, Fw::KeyBackspace},
    {SDLK_RETURN, SDL_SCANCODE_RETURN, Fw::KeyEnter},
    {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, Fw::KeyEnter},
    {SDLK_INSERT, SDL_SCANCODE_INSERT, Fw::KeyInsert},
    {SDLK_DELETE, SDL_SCANCODE_DELETE, Fw::KeyDelete},
    {SDLK_PAUSE, SDL_SCANCODE_PAUSE, Fw::KeyPause},
    {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, Fw::KeyPrintScreen},
    {SDLK_HOME, SDL_SCANCODE_HOME, Fw::KeyHome},
    {SDLK_END, SDL_SCANCODE_END, Fw::KeyEnd},
    {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, Fw::KeyPageUp},
    {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, Fw::KeyPageDown},
    {SDLK_UP, SDL_SCANCODE_UP, Fw::KeyUp},
    {SDLK_DOWN, SDL_SCANCODE_DOWN, Fw::KeyDown},
    {SDLK_LEFT, SDL_SCANCODE_LEFT, Fw::KeyLeft},
    {SDLK_RIGHT, SDL_SCANCODE_RIGHT, Fw::KeyRight},
    {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, Fw::KeyNumLock},
    {SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, Fw::KeyScrollLock},
    {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, Fw::KeyCapsLock},
    {SDLK_LCTRL, SDL_SCANCODE_LCTRL, Fw::KeyCtrl},
    {SDLK_RCTRL, SDL_SCANCODE_RCTRL, Fw::KeyCtrl},
    {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, Fw::KeyShift},
    {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, Fw::KeyShift},
    {SDLK_LALT, SDL_SCANCODE_LALT, Fw::KeyAlt},
    {SDLK_RALT, SDL_SCANCODE_RALT, Fw::KeyAlt},
    {SDLK_LGUI, SDL_SCANCODE_LGUI, Fw::KeyMeta},
    {SDLK_RGUI, SDL_SCANCODE_RGUI, Fw::KeyMeta},
    {SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, Fw::KeyMenu},
    {SDLK_SPACE, SDL_SCANCODE_SPACE, Fw::KeySpace},
    {SDLK_F1, SDL_SCANCODE_F1, Fw::KeyF1},
    {SDLK_F2, SDL_SCANCODE_F2, Fw::KeyF2},
    {SDLK_F3, SDL_SCANCODE_F3, Fw::KeyF3},
    {SDLK_F4, SDL_SCANCODE_F4, Fw::KeyF4},
    {SDLK_F5, SDL_SCANCODE_F5, Fw::KeyF5},
    {SDLK_F6, SDL_SCANCODE_F6, Fw::KeyF6},
    {SDLK_F7, SDL_SCANCODE_F7, Fw::KeyF7},
    {SDLK_F8, SDL_SCANCODE_F8, Fw::KeyF8},
    {SDLK_F9, SDL_SCANCODE_F9, Fw::KeyF9},
    {SDLK_F10, SDL_SCANCODE_F10, Fw::KeyF10},
    {SDLK_F11, SDL_SCANCODE_F11, Fw::KeyF11},
    {SDLK_F12, SDL_SCANCODE_F12, Fw::KeyF12},
};

struct KeyMaps {
    KeyMaps()
    {
        for(const KeyRow& row : keyTable) {
            bySym.emplace(row.sym, row.key);
            byScancode.emplace(row.scancode, row.key);
        }
    }
    std::unordered_map<SDL_Keycode, Fw::Key> bySym;
    std::unordered_map<int, Fw::Key> byScancode;
};

const KeyMaps& keyMaps()
{
    // Built on the first call; the language guarantees that this happens once even when threads
    // race.
    static const KeyMaps maps;
    return maps;
}

// 0..9 for the keypad's digit keys, -1 for any other key.
int keypadDigit(SDL_Scancode scancode)
{
    if(scancode == SDL_SCANCODE_KP_0)
        return 0;
    // SDL numbers the keypad's 0 after its 9, so it needs its own test above. KP_7 lies six after
    // KP_1 and gives 7.
    if(scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return scancode - SDL_SCANCODE_KP_1 + 1;
    return -1;
}

// By the key's symbol, so that a key the user moved elsewhere keeps its meaning, else by its position.
Fw::Key lookup(SDL_Keycode sym, SDL_Scancode scancode)
{
    const KeyMaps& maps = keyMaps();
    // Caps Lock remapped to Escape arrives with Escape's symbol and gives KeyEscape; a symbol
    // without a row falls through to the physical key.
    if(const auto it = maps.bySym.find(sym); it != maps.bySym.end())
        return it->second;
    if(const auto it = maps.byScancode.find(scancode); it != maps.byScancode.end())
        return it->second;
    return Fw::KeyUnknown;
}

}

namespace KeyTranslator {

Fw::Key translate(const SDL_Keysym& keysym, bool numLockHeld, const KeyboardLayout& layout)
{
    const bool numLockOn = (keysym.mod & KMOD_NUM) != 0;
    if(const int digit = keypadDigit(keysym.scancode); digit >= 0) {
        // Either condition is enough: numLockHeld refuses the digits even while the NumLock state
        // is off.
        if(numLockOn || numLockHeld)
            return Fw::KeyUnknown;
        // Needs the ten numpad codes to follow each other in order: digit 7 gives KeyNumpad0 + 7.
        return static_cast<Fw::Key>(Fw::KeyNumpad0 + digit);
    }
    // The keypad's decimal key is Delete while NumLock is off and only text while it is on.
    if(keysym.scancode == SDL_SCANCODE_KP_PERIOD)
        return numLockOn ? Fw::KeyUnknown : Fw::KeyDelete;
    // Must come before the layout: a letter key remapped to Ctrl still sits at its old position,
    // and keyAt would give it a block key. Meta does not count as a modifier here and is
    // translated to KeyMeta.
    if(isModifier(keysym))
        return Fw::KeyUnknown;
    if(const Fw::Key key = layout.keyAt(keysym.scancode); key != Fw::KeyUnknown)
        return key;
    return lookup(keysym.sym, keysym.scancode);
}

bool isModifier(const SDL_Keysym& keysym)
{
    const Fw::Key key = lookup(keysym.sym, keysym.scancode);
    return key == Fw::KeyCtrl || key == Fw::KeyShift || key == Fw::KeyAlt;
}

int modifiers(Uint16 sdlModifiers)
{
    int result = Fw::KeyboardNoModifier;
    // KMOD_CTRL covers the left and the right key, so one of them is enough; the two masks below
    // work alike. The NumLock, Caps Lock and Meta bits are left out of the result.
    if(sdlModifiers & KMOD_CTRL)
        result |= Fw::KeyboardCtrlModifier;
    if(sdlModifiers & KMOD_ALT)
        result |= Fw::KeyboardAltModifier;
    if(sdlModifiers & KMOD_SHIFT)
        result |= Fw::KeyboardShiftModifier;
    return result;
}

}
