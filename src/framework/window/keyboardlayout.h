#pragma once

#include <framework/platform/inputenums.h>

#include <SDL_keyboard.h>

#include <array>
#include <functional>

// Which key each physical key of the typing block (letters, digits and punctuation) gives under one keyboard
// layout. Letters follow the layout wherever it puts them, so that shortcuts keep their letter; the digit row
// gives its digits even where the layout types other symbols there; punctuation goes by its symbol where
// that key is still free, else by its position, and the physical keys left over take the keys nobody took.
// So every physical key of the block gives a key of its own and every key of the block stays reachable,
// whatever the layout.
class KeyboardLayout {
public:
    // The layout's unshifted symbol of a physical key.
    using SymbolAt = std::function<SDL_Keycode(SDL_Scancode)>;

    // Every key by its position, as on a US keyboard.
    KeyboardLayout();
    explicit KeyboardLayout(const SymbolAt& symbolAt);
    // The layout SDL reports now.
    static KeyboardLayout current();

    // KeyUnknown for a physical key outside the block.
    Fw::Key keyAt(SDL_Scancode scancode) const;

private:
    std::array<Fw::Key, SDL_NUM_SCANCODES> m_keys{};
};
