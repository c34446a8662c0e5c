#pragma once

#include <framework/platform/inputenums.h>

#include <SDL_keyboard.h>

// Turns SDL key events into the program's keys.
namespace KeyTranslator {

// The table's key: by the key's symbol in the current layout, else by its physical position (so letters
// still translate on layouts whose symbols are not Latin); KeyUnknown when neither is in the table.
Fw::Key lookup(SDL_Keycode sym, SDL_Scancode scancode);

// The key a key event reports. Numpad digits report KeyNumpad0..9 only while NumLock is off and not held
// (with NumLock on they produce text alone); the modifier keys report KeyUnknown, because their state
// travels in the event's modifiers, never as held keys.
Fw::Key translate(const SDL_Keysym& keysym, bool numLockHeld);

// Ctrl, Shift or Alt, left or right.
bool isModifier(const SDL_Keysym& keysym);

// The modifier bits of an SDL modifier state.
int modifiers(Uint16 sdlModifiers);

}
