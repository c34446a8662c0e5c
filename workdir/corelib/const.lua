-- Names for the numbers the framework passes to Lua: key codes, modifiers, mouse buttons and wheel directions
-- of input callbacks, and the values of alignment, anchor, focus and log functions. The values are the
-- program's own and never change.

-- Key codes (onKeyDown, onKeyPress, onKeyUp). Letters and digits are their upper-case character codes;
-- the gaps are deliberate.
KeyUnknown = 0
KeyEscape = 1
KeyTab = 2
KeyBackspace = 3
KeyEnter = 5
KeyInsert = 6
KeyDelete = 7
KeyPause = 8
KeyPrintScreen = 9
KeyHome = 10
KeyEnd = 11
KeyPageUp = 12
KeyPageDown = 13
KeyUp = 14
KeyDown = 15
KeyLeft = 16
KeyRight = 17
KeyNumLock = 18
KeyScrollLock = 19
KeyCapsLock = 20
KeyCtrl = 21
KeyShift = 22
KeyAlt = 23
KeyMeta = 25
KeyMenu = 26
KeySpace = 32
KeyApostrophe = 39
KeyComma = 44
KeyMinus = 45
KeyPeriod = 46
KeySlash = 47
Key0 = 48
Key1 = 49
Key2 = 50
Key3 = 51
Key4 = 52
Key5 = 53
Key6 = 54
Key7 = 55
Key8 = 56
Key9 = 57
KeySemicolon = 59
KeyEqual = 61
KeyA = 65
KeyB = 66
KeyC = 67
KeyD = 68
KeyE = 69
KeyF = 70
KeyG = 71
KeyH = 72
KeyI = 73
KeyJ = 74
KeyK = 75
KeyL = 76
KeyM = 77
KeyN = 78
KeyO = 79
KeyP = 80
KeyQ = 81
KeyR = 82
KeyS = 83
KeyT = 84
KeyU = 85
KeyV = 86
KeyW = 87
KeyX = 88
KeyY = 89
KeyZ = 90
KeyLeftBracket = 91
KeyBackslash = 92
KeyRightBracket = 93
KeyGrave = 96
KeyF1 = 128
KeyF2 = 129
KeyF3 = 130
KeyF4 = 131
KeyF5 = 132
KeyF6 = 134
KeyF7 = 135
KeyF8 = 136
KeyF9 = 137
KeyF10 = 138
KeyF11 = 139
KeyF12 = 140
KeyNumpad0 = 141
KeyNumpad1 = 142
KeyNumpad2 = 143
KeyNumpad3 = 144
KeyNumpad4 = 145
KeyNumpad5 = 146
KeyNumpad6 = 147
KeyNumpad7 = 148
KeyNumpad8 = 149
KeyNumpad9 = 150

-- Modifiers, a bit set: add them up for several (KeyboardCtrlModifier + KeyboardShiftModifier).
KeyboardNoModifier = 0
KeyboardCtrlModifier = 1
KeyboardAltModifier = 2
KeyboardShiftModifier = 4

-- Mouse buttons (onMousePress, onMouseRelease).
MouseNoButton = 0
MouseLeftButton = 1
MouseRightButton = 2
MouseMidButton = 3
MouseXButton1 = 4
MouseXButton2 = 5

-- Wheel directions (onMouseWheel).
MouseNoWheel = 0
MouseWheelUp = 1
MouseWheelDown = 2

-- Log levels (g_logger.log).
LogDebug = 0
LogInfo = 1
LogWarning = 2
LogError = 3
LogFatal = 4

-- Alignments, a bit set (widget:setTextAlign).
AlignNone = 0
AlignLeft = 1
AlignRight = 2
AlignTop = 4
AlignBottom = 8
AlignHorizontalCenter = 16
AlignVerticalCenter = 32
AlignTopLeft = 5
AlignTopRight = 6
AlignBottomLeft = 9
AlignBottomRight = 10
AlignLeftCenter = 33
AlignRightCenter = 34
AlignTopCenter = 20
AlignBottomCenter = 24
AlignCenter = 48

-- Anchor edges (widget:addAnchor, minimap:anchorPosition).
AnchorNone = 0
AnchorTop = 1
AnchorBottom = 2
AnchorLeft = 3
AnchorRight = 4
AnchorVerticalCenter = 5
AnchorHorizontalCenter = 6

-- Why a widget gained or lost focus (onFocusChange, onChildFocusChange).
MouseFocusReason = 0
KeyboardFocusReason = 1
ActiveFocusReason = 2

-- Which child takes the focus when a widget gets it (widget:setAutoFocusPolicy).
AutoFocusNone = 0
AutoFocusFirst = 1
AutoFocusLast = 2
