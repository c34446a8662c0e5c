/*
 * Maps SDL key events to the program's key codes and modifier bits. The constant table is turned
 * once into two hash maps, one by layout symbol and one by physical position, which lookup
 * searches in that order. On top of it translate treats the keypad and the modifier keys
 * specially, because their meaning depends on NumLock or travels separately as bits from
 * modifiers. Apart from those maps, which do not change once built, no state is kept: the caller
 * supplies whether NumLock is held.
 */
#include <framework/platform/window/keytranslator.h>

#include <unordered_map>

namespace {

// Ties one program key to both ways SDL identifies it. Several rows may share a key, as left and
// right Ctrl do, so the mapping cannot be reversed without a choice.
struct KeyRow {
    SDL_Keycode sym;
    SDL_Scancode scancode;
    Fw::Key key;
};

// One row per SDL key. The keypad's digits and its decimal key are missing on purpose: their meaning
// depends on NumLock (see translate).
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
    {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, Fw::KeyApostrophe},
    {SDLK_COMMA, SDL_SCANCODE_COMMA, Fw::KeyComma},
    {SDLK_MINUS, SDL_SCANCODE_MINUS, Fw::KeyMinus},
    {SDLK_PERIOD, SDL_SCANCODE_PERIOD, Fw::KeyPeriod},
    {SDLK_SLASH, SDL_SCANCODE_SLASH, Fw::KeySlash},
    {SDLK_0, SDL_SCANCODE_0, Fw::Key0},
    {SDLK_1, SDL_SCANCODE_1, Fw::Key1},
    {SDLK_2, SDL_SCANCODE_2, Fw::Key2},
    {SDLK_3, SDL_SCANCODE_3, Fw::Key3},
    {SDLK_4, SDL_SCANCODE_4, Fw::Key4},
    {SDLK_5, SDL_SCANCODE_5, Fw::Key5},
    {SDLK_6, SDL_SCANCODE_6, Fw::Key6},
    {SDLK_7, SDL_SCANCODE_7, Fw::Key7},
    {SDLK_8, SDL_SCANCODE_8, Fw::Key8},
    {SDLK_9, SDL_SCANCODE_9, Fw::Key9},
    {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, Fw::KeySemicolon},
    {SDLK_EQUALS, SDL_SCANCODE_EQUALS, Fw::KeyEqual},
    {SDLK_a, SDL_SCANCODE_A, Fw::KeyA},
    {SDLK_b, SDL_SCANCODE_B, Fw::KeyB},
    {SDLK_c, SDL_SCANCODE_C, Fw::KeyC},
    {SDLK_d, SDL_SCANCODE_D, Fw::KeyD},
    {SDLK_e, SDL_SCANCODE_E, Fw::KeyE},
    {SDLK_f, SDL_SCANCODE_F, Fw::KeyF},
    {SDLK_g, SDL_SCANCODE_G, Fw::KeyG},
    {SDLK_h, SDL_SCANCODE_H, Fw::KeyH},
    {SDLK_i, SDL_SCANCODE_I, Fw::KeyI},
    {SDLK_j, SDL_SCANCODE_J, Fw::KeyJ},
    {SDLK_k, SDL_SCANCODE_K, Fw::KeyK},
    {SDLK_l, SDL_SCANCODE_L, Fw::KeyL},
    {SDLK_m, SDL_SCANCODE_M, Fw::KeyM},
    {SDLK_n, SDL_SCANCODE_N, Fw::KeyN},
    {SDLK_o, SDL_SCANCODE_O, Fw::KeyO},
    {SDLK_p, SDL_SCANCODE_P, Fw::KeyP},
    {SDLK_q, SDL_SCANCODE_Q, Fw::KeyQ},
    {SDLK_r, SDL_SCANCODE_R, Fw::KeyR},
    {SDLK_s, SDL_SCANCODE_S, Fw::KeyS},
    {SDLK_t, SDL_SCANCODE_T, Fw::KeyT},
    {SDLK_u, SDL_SCANCODE_U, Fw::KeyU},
    {SDLK_v, SDL_SCANCODE_V, Fw::KeyV},
    {SDLK_w, SDL_SCANCODE_W, Fw::KeyW},
    {SDLK_x, SDL_SCANCODE_X, Fw::KeyX},
    {SDLK_y, SDL_SCANCODE_Y, Fw::KeyY},
    {SDLK_z, SDL_SCANCODE_Z, Fw::KeyZ},
    {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, Fw::KeyLeftBracket},
    {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, Fw::KeyBackslash},
    {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, Fw::KeyRightBracket},
    {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, Fw::KeyGrave},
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

// The table indexed both ways. emplace keeps the first entry for a repeated symbol or scancode, so
// if rows ever clash, the earlier one in keyTable wins.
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

// Built on the first call and shared afterwards; the initialisation of a local static is
// thread-safe, and the maps are const from then on.
const KeyMaps& keyMaps()
{
    static const KeyMaps maps;
    return maps;
}

// 0..9 for the keypad's digit keys, -1 for any other key.
int keypadDigit(SDL_Scancode scancode)
{
    // SDL numbers the keypad digits 1 to 9 and then 0, so 0 lies outside the range below and needs
    // its own test. KP_7 is six places after KP_1 and gives 6 + 1 = 7.
    if(scancode == SDL_SCANCODE_KP_0)
        return 0;
    if(scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return scancode - SDL_SCANCODE_KP_1 + 1;
    return -1;
}

}

namespace KeyTranslator {

// The symbol goes first so that the key follows the user's layout: on a French keyboard the key at
// the Q position sends SDLK_a and yields KeyA, without its scancode being looked at. On a Cyrillic
// layout the symbol is not in the table, and the same position yields KeyQ.
Fw::Key lookup(SDL_Keycode sym, SDL_Scancode scancode)
{
    const KeyMaps& maps = keyMaps();
    if(const auto it = maps.bySym.find(sym); it != maps.bySym.end())
        return it->second;
    if(const auto it = maps.byScancode.find(scancode); it != maps.byScancode.end())
        return it->second;
    return Fw::KeyUnknown;
}

// The order of the tests matters: the keypad is settled by scancode before the general lookup,
// which has no rows for its digits, and modifiers are filtered out before lookup could return
// their keys.
Fw::Key translate(const SDL_Keysym& keysym, bool numLockHeld)
{
    const bool numLockOn = (keysym.mod & KMOD_NUM) != 0;
    if(const int digit = keypadDigit(keysym.scancode); digit >= 0) {
        // Either condition is enough to suppress the digit; the lock bit comes with the event, the
        // held state from the caller.
        if(numLockOn || numLockHeld)
            return Fw::KeyUnknown;
        // Relies on KeyNumpad0 to KeyNumpad9 being consecutive in Fw::Key: digit 7 becomes
        // KeyNumpad0 + 7.
        return static_cast<Fw::Key>(Fw::KeyNumpad0 + digit);
    }
    // The keypad's decimal key is Delete while NumLock is off and only text while it is on.
    if(keysym.scancode == SDL_SCANCODE_KP_PERIOD)
        return numLockOn ? Fw::KeyUnknown : Fw::KeyDelete;
    if(isModifier(keysym))
        return Fw::KeyUnknown;
    return lookup(keysym.sym, keysym.scancode);
}

// Going through lookup covers the left and right keys alike, and also a modifier moved by the
// layout. KeyMeta is not counted, so translate reports it like an ordinary key.
bool isModifier(const SDL_Keysym& keysym)
{
    const Fw::Key key = lookup(keysym.sym, keysym.scancode);
    return key == Fw::KeyCtrl || key == Fw::KeyShift || key == Fw::KeyAlt;
}

// Each KMOD mask covers the left and the right key, so one of them suffices to set the bit. Other
// SDL bits are dropped: left Ctrl with NumLock on gives just KeyboardCtrlModifier.
int modifiers(Uint16 sdlModifiers)
{
    int result = Fw::KeyboardNoModifier;
    if(sdlModifiers & KMOD_CTRL)
        result |= Fw::KeyboardCtrlModifier;
    if(sdlModifiers & KMOD_ALT)
        result |= Fw::KeyboardAltModifier;
    if(sdlModifiers & KMOD_SHIFT)
        result |= Fw::KeyboardShiftModifier;
    return result;
}

}
