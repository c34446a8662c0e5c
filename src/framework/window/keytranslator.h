#pragma once

#include <framework/platform/inputenums.h>
#include <framework/window/keyboardlayout.h>

#include <SDL_keyboard.h>

// Turns SDL key events into the program's keys.
namespace KeyTranslator {

// The key a key event reports: the layout's key for a key of the typing block; any other key by its symbol,
// else by its position, KeyUnknown when neither is in the table. Numpad digits report KeyNumpad0..9 only
// while NumLock is off and not held (with NumLock on they produce text alone); the modifier keys report
// KeyUnknown, because their state travels in the event's modifiers, never as held keys.
Fw::Key translate(const SDL_Keysym& keysym, bool numLockHeld, const KeyboardLayout& layout);

// Ctrl, Shift or Alt, left or right.
bool isModifier(const SDL_Keysym& keysym);

// The modifier bits of an SDL modifier state.
int modifiers(Uint16 sdlModifiers);

}
