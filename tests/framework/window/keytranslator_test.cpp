/*
 * Feeds single key events to KeyTranslator::translate and compares the Fw::Key that comes back,
 * then checks how SDL's modifier state turns into the program's modifier bits. Each KeyCase row
 * becomes one SDL_Keysym and one test of its own, run with a default-built KeyboardLayout.
 * KeyUnknown as the expected value means that the event must not count as a key of the program.
 */
#include <framework/window/keytranslator.h>

#include <gtest/gtest.h>

namespace {

struct KeyCase {
    // Becomes part of the test's name, so it must be unique and may hold letters, digits and
    // underscores but no blanks.
    const char* name;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    // The modifier state sent with the event; KMOD_NUM in it means that NumLock is switched on.
    Uint16 mod;
    // Passed beside the event, not in it. While NumLock is held, a numpad digit gives KeyUnknown
    // even though mod lacks KMOD_NUM.
    bool numLockHeld;
    Fw::Key expected;
};

// F6 to F12 run from 134 to 140 without a gap. NumLock decides about the numpad's digits and
// decimal key, but the arrow keys ignore it.
const KeyCase keyCases[] = {
    {"Letter", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, false, Fw::KeyA},
    {"Digit", SDLK_7, SDL_SCANCODE_7, KMOD_NONE, false, Fw::Key7},
    {"Grave", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, KMOD_NONE, false, Fw::KeyGrave},
    {"F5", SDLK_F5, SDL_SCANCODE_F5, KMOD_NONE, false, Fw::KeyF5},
    {"F6SkipsValue133", SDLK_F6, SDL_SCANCODE_F6, KMOD_NONE, false, static_cast<Fw::Key>(134)},
    {"F12", SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, false, static_cast<Fw::Key>(140)},
    {"KeypadEnterIsEnter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE, false, Fw::KeyEnter},
    {"WindowsKeyIsMeta", SDLK_RGUI, SDL_SCANCODE_RGUI, KMOD_NONE, false, Fw::KeyMeta},
    {"ArrowIgnoresNumLock", SDLK_UP, SDL_SCANCODE_UP, KMOD_NUM, false, Fw::KeyUp},
    {"NumpadDigitWithNumLockOff", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, false, Fw::KeyNumpad8},
    {"NumpadZeroWithNumLockOff", SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NONE, false, Fw::KeyNumpad0},
    {"NumpadCentreWithNumLockOff", SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NONE, false, Fw::KeyNumpad5},
    {"NumpadDigitWithNumLockOn", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, false, Fw::KeyUnknown},
    {"NumpadDigitWhileNumLockHeld", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, true, Fw::KeyUnknown},
    {"NumpadDecimalWithNumLockOff", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NONE, false, Fw::KeyDelete},
    {"NumpadDecimalWithNumLockOn", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM, false, Fw::KeyUnknown},
    {"NumpadPlusIsNoKey", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NONE, false, Fw::KeyUnknown},
    {"ShiftIsNoKey", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, false, Fw::KeyUnknown},
    {"RightCtrlIsNoKey", SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, false, Fw::KeyUnknown},
    {"AltGrIsNoKey", SDLK_RALT, SDL_SCANCODE_RALT, KMOD_RALT, false, Fw::KeyUnknown},
    {"UnmappedKey", SDLK_F13, SDL_SCANCODE_F13, KMOD_NONE, false, Fw::KeyUnknown},
};

class KeyTranslation : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, ReportsTheProgramsKey)
{
    const KeyCase& c = GetParam();
    SDL_Keysym keysym{};
    keysym.sym = c.sym;
    keysym.scancode = c.scancode;
    keysym.mod = c.mod;
    // Compared as int, so that a failure prints the two key values as numbers.
    EXPECT_EQ(int(KeyTranslator::translate(keysym, c.numLockHeld, KeyboardLayout())), int(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTranslation, testing::ValuesIn(keyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST(KeyTranslator, MapsModifierStateToModifierBits)
{
    EXPECT_EQ(KeyTranslator::modifiers(KMOD_NONE), Fw::KeyboardNoModifier);
    // Left and right variants fall together into one bit, and the NumLock and CapsLock states in
    // the next check add nothing to the result.
    EXPECT_EQ(KeyTranslator::modifiers(KMOD_RCTRL | KMOD_LSHIFT), Fw::KeyboardCtrlModifier | Fw::KeyboardShiftModifier);
    EXPECT_EQ(KeyTranslator::modifiers(KMOD_LALT | KMOD_NUM | KMOD_CAPS), Fw::KeyboardAltModifier);
}

}
