/*
 * Checks that under several national layouts the keys of the typing block and the program's keys
 * pair off one to one. A LayoutCase spells out what a layout types, symbolsOf lays those symbols
 * over blockRows, and the parameterized test builds a KeyboardLayout from the resulting map.
 * Simulated key events carrying the same symbols then go through KeyTranslator::translate, so
 * layout and events agree with each other. A separate test covers keys outside the block.
 */
#include <framework/util/stdext/string.h>
#include <framework/window/keytranslator.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The physical keys of the typing block, row by row, left to right.
const std::vector<std::vector<SDL_Scancode>> blockRows = {
    {SDL_SCANCODE_GRAVE, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5, SDL_SCANCODE_6,
     SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0, SDL_SCANCODE_MINUS, SDL_SCANCODE_EQUALS},
    {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T, SDL_SCANCODE_Y, SDL_SCANCODE_U,
     SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET},
    {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_J,
     SDL_SCANCODE_K, SDL_SCANCODE_L, SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_BACKSLASH},
    {SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_B, SDL_SCANCODE_N, SDL_SCANCODE_M,
     SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD, SDL_SCANCODE_SLASH},
};

// One layout to test. The rows must match blockRows in number and length, because symbols and
// physical keys are paired by index.
struct LayoutCase {
    // Ends up in the test's name, so it must be unique and made of letters, digits or underscores.
    const char* name;
    // The unshifted symbols of the block's rows in UTF-8; a space is a dead key, which types nothing by itself.
    std::vector<std::string> rows;
    // What some physical keys must give.
    std::vector<std::pair<SDL_Scancode, Fw::Key>> expected;
};

// Digits go by position: the French 6 key types '-' and still gives Key6. Other symbols that the
// program knows go by what is typed, and a key left without one takes a key that is still free. In
// the German layout '-' sits on the slash key, which therefore gives KeyMinus, and the minus key,
// which types ß, gets KeySlash in exchange.
const LayoutCase layoutCases[] = {
    {"US",
     {"`1234567890-=", "qwertyuiop[]", "asdfghjkl;'\\", "zxcvbnm,./"},
     {{SDL_SCANCODE_6, Fw::Key6},
      {SDL_SCANCODE_MINUS, Fw::KeyMinus},
      {SDL_SCANCODE_SLASH, Fw::KeySlash},
      {SDL_SCANCODE_Q, Fw::KeyQ},
      {SDL_SCANCODE_SEMICOLON, Fw::KeySemicolon},
      {SDL_SCANCODE_GRAVE, Fw::KeyGrave}}},
    {"French",
     {"²&é\"'(-è_çà)=", "azertyuiop $", "qsdfghjklmù*", "wxcvbn,;:!"},
     {{SDL_SCANCODE_6, Fw::Key6},
      {SDL_SCANCODE_4, Fw::Key4},
      {SDL_SCANCODE_MINUS, Fw::KeyMinus},
      {SDL_SCANCODE_Q, Fw::KeyA},
      {SDL_SCANCODE_A, Fw::KeyQ},
      {SDL_SCANCODE_SEMICOLON, Fw::KeyM},
      {SDL_SCANCODE_M, Fw::KeyComma},
      {SDL_SCANCODE_COMMA, Fw::KeySemicolon},
      {SDL_SCANCODE_APOSTROPHE, Fw::KeyApostrophe}}},
    {"German",
     {" 1234567890ß ", "qwertzuiopü+", "asdfghjklöä#", "yxcvbnm,.-"},
     {{SDL_SCANCODE_SLASH, Fw::KeyMinus},
      {SDL_SCANCODE_MINUS, Fw::KeySlash},
      {SDL_SCANCODE_Y, Fw::KeyZ},
      {SDL_SCANCODE_Z, Fw::KeyY},
      {SDL_SCANCODE_PERIOD, Fw::KeyPeriod}}},
    // Letters that are not Latin go by their position.
    {"Russian",
     {"ё1234567890-=", "йцукенгшщзхъ", "фывапролджэ\\", "ячсмитьбю."},
     {{SDL_SCANCODE_A, Fw::KeyA},
      {SDL_SCANCODE_LEFTBRACKET, Fw::KeyLeftBracket},
      {SDL_SCANCODE_SLASH, Fw::KeyPeriod},
      {SDL_SCANCODE_PERIOD, Fw::KeySlash}}},
};

// The layout's symbol of each physical key of the block.
std::map<SDL_Scancode, SDL_Keycode> symbolsOf(const LayoutCase& layoutCase)
{
    std::map<SDL_Scancode, SDL_Keycode> symbols;
    for(std::size_t row = 0; row < blockRows.size(); ++row) {
        // In UTF-16 each symbol used here is a single unit, while "é" takes two bytes in UTF-8.
        // Indexing the UTF-8 text would shift the columns behind such a letter.
        const std::u16string text = stdext::utf8_to_utf16(layoutCase.rows[row]);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in
        // void functions. The loop below checks both lengths, so a row of the wrong length fails
        // here without an index running over.
        EXPECT_EQ(text.size(), blockRows[row].size()) << layoutCase.name << " row " << row;
        for(std::size_t column = 0; column < text.size() && column < blockRows[row].size(); ++column) {
            const SDL_Scancode scancode = blockRows[row][column];
            // A dead key gets the keycode SDL derives from its scancode. That has bit 30 set, so
            // it cannot be mistaken for a character.
            symbols[scancode] = text[column] == u' ' ? SDL_SCANCODE_TO_KEYCODE(scancode) : SDL_Keycode(text[column]);
        }
    }
    return symbols;
}

// GoogleTest finds this function through the namespace of LayoutCase and must see it there;
// without it, failures would dump the raw bytes of the struct.
void PrintTo(const LayoutCase& layoutCase, std::ostream* os)
{
    *os << layoutCase.name;
}

// Every key that a physical key of the typing block can give.
std::set<Fw::Key> blockKeys()
{
    std::set<Fw::Key> keys = {Fw::KeyMinus,     Fw::KeyEqual,     Fw::KeyLeftBracket, Fw::KeyRightBracket,
                              Fw::KeyBackslash, Fw::KeySemicolon, Fw::KeyApostrophe,  Fw::KeyGrave,
                              Fw::KeyComma,     Fw::KeyPeriod,    Fw::KeySlash};
    // Relies on the letters having consecutive values from KeyA to KeyZ; the loop below needs the
    // same of the digits.
    for(int key = Fw::KeyA; key <= Fw::KeyZ; ++key)
        keys.insert(static_cast<Fw::Key>(key));
    for(int key = Fw::Key0; key <= Fw::Key9; ++key)
        keys.insert(static_cast<Fw::Key>(key));
    return keys;
}

class KeyboardLayoutTranslation : public testing::TestWithParam<LayoutCase> {};

TEST_P(KeyboardLayoutTranslation, EachPhysicalKeyGivesAKeyOfItsOwnAndEveryKeyStaysReachable)
{
    const std::map<SDL_Scancode, SDL_Keycode> symbols = symbolsOf(GetParam());
    const KeyboardLayout layout([&](SDL_Scancode scancode) {
        const auto it = symbols.find(scancode);
        return it == symbols.end() ? SDL_SCANCODE_TO_KEYCODE(scancode) : it->second;
    });
    // The key a key event of the layout reports.
    const auto press = [&](SDL_Scancode scancode) {
        // Starts zeroed, so the event carries no modifiers.
        SDL_Keysym keysym{};
        keysym.scancode = scancode;
        keysym.sym = symbols.at(scancode);
        return KeyTranslator::translate(keysym, false, layout);
    };

    std::map<Fw::Key, SDL_Scancode> reachedFrom;
    for(const auto& [scancode, symbol] : symbols) {
        const Fw::Key key = press(scancode);
        // emplace leaves an existing entry alone, so on a clash the iterator points at the
        // scancode that gave this key first, and the message can name both.
        const auto [it, fresh] = reachedFrom.emplace(key, scancode);
        EXPECT_TRUE(fresh) << "scancodes " << scancode << " and " << it->second << " both give key " << int(key);
    }
    std::set<Fw::Key> reached;
    for(const auto& [key, scancode] : reachedFrom)
        reached.insert(key);
    // The block has 47 physical keys (13 + 12 + 12 + 10) and blockKeys has 47 keys (11 + 26 + 10).
    // A key given twice therefore leaves another one out, and a KeyUnknown shows up as an extra
    // element.
    EXPECT_EQ(reached, blockKeys());

    for(const auto& [scancode, key] : GetParam().expected)
        EXPECT_EQ(int(press(scancode)), int(key)) << "scancode " << scancode;
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyboardLayoutTranslation, testing::ValuesIn(layoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(KeyboardLayout, KeysOutsideTheTypingBlockKeepTheirMeaningWhateverTheLayout)
{
    // A layout that types letters everywhere it is asked about.
    const KeyboardLayout layout([](SDL_Scancode) { return SDL_Keycode(SDLK_q); });
    EXPECT_EQ(layout.keyAt(SDL_SCANCODE_F1), Fw::KeyUnknown);
    // This value and the next lie just outside the scancode range at either end, and must be
    // answered with KeyUnknown as well.
    EXPECT_EQ(layout.keyAt(static_cast<SDL_Scancode>(-1)), Fw::KeyUnknown);
    EXPECT_EQ(layout.keyAt(SDL_NUM_SCANCODES), Fw::KeyUnknown);

    SDL_Keysym keysym{};
    keysym.scancode = SDL_SCANCODE_F1;
    keysym.sym = SDLK_F1;
    // keyAt has no answer for F1, yet the translation still reports KeyF1, so a KeyUnknown from
    // the layout does not end the search for keys outside the block.
    EXPECT_EQ(KeyTranslator::translate(keysym, false, layout), Fw::KeyF1);
    // A key outside the block that the system made type a letter gives no key, so it never doubles one.
    keysym.scancode = SDL_SCANCODE_INTERNATIONAL1;
    keysym.sym = SDLK_a;
    EXPECT_EQ(KeyTranslator::translate(keysym, false, layout), Fw::KeyUnknown);
}

}
