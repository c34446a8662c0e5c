#pragma once

namespace Fw {

// Shared by the whole program and by Lua scripts, which pass levels as plain numbers. The fixed underlying
// type makes any number a valid value, so the logger can clamp what a script passes.
enum LogLevel : int { LogDebug = 0, LogInfo, LogWarning, LogError, LogFatal };

}

namespace Fw {

// Widget states; a widget's state word is a bit set of them. -1 is the answer to an unknown state word and
// matches no bit.
enum WidgetState : int {
    InvalidState = -1,
    ActiveState = 1,
    FocusState = 2,
    HoverState = 4,
    PressedState = 8,
    DisabledState = 16,
    CheckedState = 32,
    OnState = 64,
    FirstState = 128,
    MiddleState = 256,
    LastState = 512,
    AlternateState = 1024,
    DraggingState = 2048,
    HiddenState = 4096
};

// A bit set. Readers test single bits: right before horizontal centre, bottom before vertical centre; left and
// top are what remains when neither bit of an axis is set.
enum AlignmentFlag : int {
    AlignNone = 0,
    AlignLeft = 1,
    AlignRight = 2,
    AlignTop = 4,
    AlignBottom = 8,
    AlignHorizontalCenter = 16,
    AlignVerticalCenter = 32,
    AlignTopLeft = AlignTop | AlignLeft,
    AlignTopRight = AlignTop | AlignRight,
    AlignBottomLeft = AlignBottom | AlignLeft,
    AlignBottomRight = AlignBottom | AlignRight,
    AlignLeftCenter = AlignLeft | AlignVerticalCenter,
    AlignRightCenter = AlignRight | AlignVerticalCenter,
    AlignTopCenter = AlignTop | AlignHorizontalCenter,
    AlignBottomCenter = AlignBottom | AlignHorizontalCenter,
    AlignCenter = AlignVerticalCenter | AlignHorizontalCenter
};

enum AnchorEdge : int {
    AnchorNone = 0,
    AnchorTop,
    AnchorBottom,
    AnchorLeft,
    AnchorRight,
    AnchorVerticalCenter,
    AnchorHorizontalCenter
};

// Lua may pass any number; the program itself produces only these.
enum FocusReason : int { MouseFocusReason = 0, KeyboardFocusReason, ActiveFocusReason };

enum AutoFocusPolicy : int { AutoFocusNone = 0, AutoFocusFirst, AutoFocusLast };

}

namespace Fw {

// The panes a frame draws, a bit set: the widgets, and the map views and other animated content beneath them.
enum DrawPane : int { ForegroundPane = 1, BackgroundPane = 2, BothPanes = 3 };

}
