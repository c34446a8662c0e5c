/*
 * Builds a fixed table from physical keys to program keys once, in the constructor, after which
 * keyAt only reads it. The constructor first asks the layout for the symbol of each block key and
 * then runs passes of falling priority: letters, digit row, remaining symbols, US positions and
 * finally leftovers. The passes before the last go through `give`, which never overwrites an
 * earlier choice or hands out a key twice, so the order of the passes decides conflicts. current()
 * feeds the same constructor from SDL.
 */
#include <framework/window/keyboardlayout.h>

#include <bitset>
#include <cstddef>
#include <iterator>

namespace {

struct BlockKey {
    SDL_Scancode scancode;
    // What a US layout types there.
    SDL_Keycode symbol;
    Fw::Key key;
};

// Each key stands here once, and the last pass of the constructor counts on that. The row order
// also decides which free key a leftover position gets.
constexpr BlockKey blockKeys[] = {
    {SDL_SCANCODE_A, SDLK_a, Fw::KeyA},
    {SDL_SCANCODE_B, SDLK_b, Fw::KeyB},
    {SDL_SCANCODE_C, SDLK_c, Fw::KeyC},
    {SDL_SCANCODE_D, SDLK_d, Fw::KeyD},
    {SDL_SCANCODE_E, SDLK_e, Fw::KeyE},
    {SDL_SCANCODE_F, SDLK_f, Fw::KeyF},
    {SDL_SCANCODE_G, SDLK_g, Fw::KeyG},
    {SDL_SCANCODE_H, SDLK_h, Fw::KeyH},
    {SDL_SCANCODE_I, SDLK_i, Fw::KeyI},
    {SDL_SCANCODE_J, SDLK_j, Fw::KeyJ},
    {SDL_SCANCODE_K, SDLK_k, Fw::KeyK},
    {SDL_SCANCODE_L, SDLK_l, Fw::KeyL},
    {SDL_SCANCODE_M, SDLK_m, Fw::KeyM},
    {SDL_SCANCODE_N, SDLK_n, Fw::KeyN},
    {SDL_SCANCODE_O, SDLK_o, Fw::KeyO},
    {SDL_SCANCODE_P, SDLK_p, Fw::KeyP},
    {SDL_SCANCODE_Q, SDLK_q, Fw::KeyQ},
    {SDL_SCANCODE_R, SDLK_r, Fw::KeyR},
    {SDL_SCANCODE_S, SDLK_s, Fw::KeyS},
    {SDL_SCANCODE_T, SDLK_t, Fw::KeyT},
    {SDL_SCANCODE_U, SDLK_u, Fw::KeyU},
    {SDL_SCANCODE_V, SDLK_v, Fw::KeyV},
    {SDL_SCANCODE_W, SDLK_w, Fw::KeyW},
    {SDL_SCANCODE_X, SDLK_x, Fw::KeyX},
    {SDL_SCANCODE_Y, SDLK_y, Fw::KeyY},
    {SDL_SCANCODE_Z, SDLK_z, Fw::KeyZ},
    {SDL_SCANCODE_1, SDLK_1, Fw::Key1},
    {SDL_SCANCODE_2, SDLK_2, Fw::Key2},
    {SDL_SCANCODE_3, SDLK_3, Fw::Key3},
    {SDL_SCANCODE_4, SDLK_4, Fw::Key4},
    {SDL_SCANCODE_5, SDLK_5, Fw::Key5},
    {SDL_SCANCODE_6, SDLK_6, Fw::Key6},
    {SDL_SCANCODE_7, SDLK_7, Fw::Key7},
    {SDL_SCANCODE_8, SDLK_8, Fw::Key8},
    {SDL_SCANCODE_9, SDLK_9, Fw::Key9},
    {SDL_SCANCODE_0, SDLK_0, Fw::Key0},
    {SDL_SCANCODE_MINUS, SDLK_MINUS, Fw::KeyMinus},
    {SDL_SCANCODE_EQUALS, SDLK_EQUALS, Fw::KeyEqual},
    {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, Fw::KeyLeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, Fw::KeyRightBracket},
    {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, Fw::KeyBackslash},
    {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, Fw::KeySemicolon},
    {SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, Fw::KeyApostrophe},
    {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, Fw::KeyGrave},
    {SDL_SCANCODE_COMMA, SDLK_COMMA, Fw::KeyComma},
    {SDL_SCANCODE_PERIOD, SDLK_PERIOD, Fw::KeyPeriod},
    {SDL_SCANCODE_SLASH, SDLK_SLASH, Fw::KeySlash},
};

constexpr std::size_t BlockSize = std::size(blockKeys);

bool isDigitRow(SDL_Scancode scancode)
{
    return scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0;
}

// The block's key that types the symbol on a US layout; KeyUnknown for any other symbol.
Fw::Key keyOfSymbol(SDL_Keycode symbol)
{
    for(const BlockKey& row : blockKeys) {
        if(row.symbol == symbol)
            return row.key;
    }
    return Fw::KeyUnknown;
}

}

// With no symbol known, the letter and symbol passes give nothing, and the two position passes
// fill the table.
KeyboardLayout::KeyboardLayout() : KeyboardLayout([](SDL_Scancode) { return SDL_Keycode(SDLK_UNKNOWN); }) {}

KeyboardLayout::KeyboardLayout(const SymbolAt& symbolAt)
{
    std::array<SDL_Keycode, BlockSize> symbols{};
    for(std::size_t i = 0; i < BlockSize; ++i)
        symbols[i] = symbolAt(blockKeys[i].scancode);

    // Indexed without a range check, so the block's keys must have values below 256.
    std::bitset<256> taken;
    const auto give = [&](std::size_t i, Fw::Key key) {
        Fw::Key& slot = m_keys[blockKeys[i].scancode];
        if(key == Fw::KeyUnknown || slot != Fw::KeyUnknown || taken[key])
            return;
        slot = key;
        taken[key] = true;
    };

    // Letters first, wherever the layout puts them.
    for(std::size_t i = 0; i < BlockSize; ++i) {
        if(symbols[i] >= SDLK_a && symbols[i] <= SDLK_z)
            give(i, keyOfSymbol(symbols[i]));
    }
    // The digit row before punctuation: a layout typing '-' unshifted on the 6 must not lose Key6.
    for(std::size_t i = 0; i < BlockSize; ++i) {
        if(isDigitRow(blockKeys[i].scancode))
            give(i, blockKeys[i].key);
    }
    for(std::size_t i = 0; i < BlockSize; ++i)
        give(i, keyOfSymbol(symbols[i]));
    for(std::size_t i = 0; i < BlockSize; ++i)
        give(i, blockKeys[i].key);

    // A key whose symbol went to another key and whose position a letter or a symbol took: it takes the
    // next key nobody took, in the block's order.
    std::size_t next = 0;
    // Say the M position types ',', the ';' position types 'm' and the ',' position a symbol
    // outside the table. The first two get KeyComma and KeyM, so KeyComma is gone for the third,
    // which takes KeySemicolon if no other key did.
    for(const BlockKey& row : blockKeys) {
        if(m_keys[row.scancode] != Fw::KeyUnknown)
            continue;
        // There are as many keys as positions, so while a position is empty a key is free and
        // `next` stays inside the table.
        while(taken[blockKeys[next].key])
            ++next;
        m_keys[row.scancode] = blockKeys[next].key;
        taken[blockKeys[next].key] = true;
    }
}

KeyboardLayout KeyboardLayout::current()
{
    // The result is a snapshot: after the user switches layouts, a new object has to be made.
    return KeyboardLayout([](SDL_Scancode scancode) { return SDL_GetKeyFromScancode(scancode); });
}

Fw::Key KeyboardLayout::keyAt(SDL_Scancode scancode) const
{
    if(scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return Fw::KeyUnknown;
    return m_keys[scancode];
}
