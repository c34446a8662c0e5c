/*
 * Turns keys, mouse and clipboard into edits of the widget's text, with a cursor, a selection and
 * an undo history. Typing, pasting and deleting build a whole new text and pass it to applyEdit,
 * which sets it and records the states before and after. Undo and redo put such a state back
 * through restoreEdit. Both raise m_applyingEdit around setText, because a text change from
 * elsewhere makes onTextChange clear the history. The selection is a half-open range of character
 * positions, and m_selectionReference is the fixed end from which Shift and arrow keys or a mouse
 * drag extend it.
 */
#include <framework/ui/uitextedit.h>

#include <framework/core/clock.h>
#include <framework/document/krmlnode.h>
#include <framework/lua/luaobject.h>
#include <framework/platform/platformwindow.h>
#include <framework/window/mouse.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace {
using TextEditKeyHandler = std::function<void(UITextEdit&, const KRMLNodePtr&)>;

// One row per text-edit key of a style node, applied after the widget's own keys.
const std::unordered_map<std::string_view, TextEditKeyHandler>& textEditKeys()
{
    static const std::unordered_map<std::string_view, TextEditKeyHandler> keys = {
        {"text",
         [](UITextEdit& w, const KRMLNodePtr& n) {
             // Set directly and not through applyEdit, so a text from a style is no undo step and
             // changing to it clears the history. The -1 puts the cursor at the end.
             w.setText(n->value());
             w.setCursorPos(-1);
         }},
        {"text-hidden", [](UITextEdit& w, const KRMLNodePtr& n) { w.setTextHidden(n->value<bool>()); }},
        {"shift-navigation", [](UITextEdit& w, const KRMLNodePtr& n) { w.setShiftNavigation(n->value<bool>()); }},
        {"multiline", [](UITextEdit& w, const KRMLNodePtr& n) { w.setMultiline(n->value<bool>()); }},
        {"max-length", [](UITextEdit& w, const KRMLNodePtr& n) { w.setMaxLength(n->value<int>()); }},
        {"editable", [](UITextEdit& w, const KRMLNodePtr& n) { w.setEditable(n->value<bool>()); }},
        {"selectable", [](UITextEdit& w, const KRMLNodePtr& n) { w.setSelectable(n->value<bool>()); }},
        {"selection-color", [](UITextEdit& w, const KRMLNodePtr& n) { w.setSelectionColor(n->value<Color>()); }},
        {"selection-background-color",
         [](UITextEdit& w, const KRMLNodePtr& n) { w.setSelectionBackgroundColor(n->value<Color>()); }},
        {"selection",
         [](UITextEdit& w, const KRMLNodePtr& n) {
             // The point's two numbers are the start and end of the selection.
             const Point p = n->value<Point>();
             w.setSelection(p.x, p.y);
         }},
        {"cursor-visible", [](UITextEdit& w, const KRMLNodePtr& n) { w.setCursorVisible(n->value<bool>()); }},
        {"change-cursor-image", [](UITextEdit& w, const KRMLNodePtr& n) { w.setChangeCursorImage(n->value<bool>()); }},
        {"auto-scroll", [](UITextEdit& w, const KRMLNodePtr& n) { w.setAutoScroll(n->value<bool>()); }},
    };
    return keys;
}

bool isKey(uint8_t keyCode, Fw::Key key)
{
    return keyCode == static_cast<uint8_t>(key);
}

bool isUndoOrRedoChord(uint8_t keyCode, int modifiers)
{
    // Modifiers must match exactly: Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z count, but the same keys with
    // Alt added do not.
    return (modifiers == Fw::KeyboardCtrlModifier && (isKey(keyCode, Fw::KeyZ) || isKey(keyCode, Fw::KeyY))) ||
           (modifiers == (Fw::KeyboardCtrlModifier | Fw::KeyboardShiftModifier) && isKey(keyCode, Fw::KeyZ));
}
}

UITextEdit::UITextEdit()
{
    m_textAlign = Fw::AlignTopLeft;
    m_cursorTicks = g_clock.millis();
    repaint();
}

void UITextEdit::restartBlink()
{
    m_cursorTicks = g_clock.millis();
    repaint();
}

void UITextEdit::blinkCursor()
{
    restartBlink();
}

TextEditHistory::State UITextEdit::editState() const
{
    // Besides the text, this takes the cursor, selection and anchor, so undo brings back the place
    // of the edit as well.
    return {m_text, m_cursorPos, m_selectionStart, m_selectionEnd, m_selectionReference};
}

void UITextEdit::setCursorPos(int pos)
{
    // A negative position means the end, and one past the end is cut back: in a text of five
    // characters both -1 and 9 give 5.
    pos = pos < 0 ? textLength() : std::min(pos, textLength());
    if(pos == m_cursorPos)
        return;
    m_cursorPos = pos;
    update(true);
}

void UITextEdit::setSelection(int start, int end)
{
    if(start == m_selectionStart && end == m_selectionEnd)
        return;
    // Here -1 stands for the end of the text and the bounds may come in either order. In a text of
    // eight characters, (2, -1) selects 2 to 8 and (6, 2) selects 2 to 6. The anchor is left
    // alone, so a caller can extend the selection to either side of it.
    if(end == -1)
        end = textLength();
    if(start == -1)
        start = textLength();
    if(start > end)
        std::swap(start, end);
    m_selectionStart = std::clamp(start, 0, textLength());
    m_selectionEnd = std::clamp(end, 0, textLength());
}

void UITextEdit::setTextHidden(bool hidden)
{
    // Recorded states hold the full text, so they are dropped on each call. Hiding also disables
    // the history, and showing the text again does not turn it back on here.
    m_history.clear();
    if(hidden)
        m_historyDisabled = true;
    m_textHidden = hidden;
    update(true);
}

void UITextEdit::setTextVirtualOffset(const Point& offset)
{
    m_textVirtualOffset = offset;
    update(false);
}

void UITextEdit::moveCursorHorizontally(bool right)
{
    if(right ? m_cursorPos < textLength() : m_cursorPos > 0) {
        m_cursorPos += right ? 1 : -1;
        restartBlink();
    }
    update(true);
}

// Returns false when the cursor is already at the edge, which leaves the key unhandled. With
// select, the range runs from the cursor to the edge and replaces any earlier one: from position
// 4, Home selects 0 to 4.
bool UITextEdit::moveCursorToEdge(bool end, bool select)
{
    const int target = end ? textLength() : 0;
    if(m_cursorPos == target)
        return false;
    if(select)
        setSelection(m_cursorPos, target);
    else
        clearSelection();
    m_cursorPos = target;
    update(true);
    return true;
}

void UITextEdit::wrapText()
{
    // The line breaks become part of the text itself. This goes straight to setText, so wrapping
    // that changes the text also clears the history.
    if(m_font)
        setText(m_font->wrapText(m_text, getPaddingRect().width() - m_textOffset.x));
}

void UITextEdit::insertText(std::string text, bool mergeable)
{
    // A negative cursor position blocks input here as it does in removeCharacter.
    if(m_cursorPos < 0)
        return;
    if(!m_multiline)
        std::replace(text.begin(), text.end(), '\n', ' ');
    // Tabs become four spaces and carriage returns vanish before the checks below, so the limits
    // apply to what is really inserted. In a multiline edit, "a\tb\r\n" counts as seven
    // characters.
    std::string cleaned;
    cleaned.reserve(text.size());
    for(const char c : text) {
        if(c == '\r')
            continue;
        if(c == '\t')
            cleaned.append(4, ' ');
        else
            cleaned.push_back(c);
    }
    if(cleaned.empty())
        return;
    // The replaced selection makes room for the new text. With a limit of 10, a text of 8 and 3
    // selected, 5 characters fit and 6 are refused. Zero means no limit, and an insertion that is
    // too long is refused whole, not shortened.
    const int selected = m_selectionEnd - m_selectionStart;
    if(m_maxLength != 0 && m_text.size() + cleaned.size() - selected > m_maxLength)
        return;
    // One character outside the permitted set rejects the whole insertion; an empty set permits
    // everything.
    if(!m_validCharacters.empty() && cleaned.find_first_not_of(m_validCharacters) != std::string::npos)
        return;

    // With 1 to 3 selected in "hello", inserting "a" gives "halo" and puts the cursor at 2.
    // Replacing a selection is never offered for merging, so it stays an undo step apart from the
    // typing before it.
    const bool selection = hasSelection();
    const int at = selection ? m_selectionStart : std::min(m_cursorPos, textLength());
    std::string newText = m_text;
    newText.replace(at, selection ? selected : 0, cleaned);
    applyEdit(std::move(newText), at + static_cast<int>(cleaned.size()), mergeable && !selection);
}

void UITextEdit::appendCharacter(char c)
{
    // Unlike insertText, which turns a line break into a space in a single-line edit, this drops
    // it. A line break that is accepted does not merge with the typing around it.
    if((c == '\n' && !m_multiline) || c == '\r')
        return;
    insertText(std::string(1, c), c != '\n');
}

void UITextEdit::applyEdit(std::string newText, int newCursorPos, bool mergeable)
{
    // Must be taken before the cursor, selection or text changes, or undo would return to a
    // half-edited state. The cursor moves ahead of setText, so handlers of the text change already
    // see its new place.
    const TextEditHistory::State before = editState();
    m_cursorPos = newCursorPos;
    if(m_selectionStart != 0 || m_selectionEnd != 0)
        clearSelection();
    const bool unchanged = newText == m_text;
    // Without this flag onTextChange would take the edit for an outside change and clear the
    // history about to be extended.
    m_applyingEdit = true;
    setText(std::move(newText));
    m_applyingEdit = false;
    // Replacing a selection with the same characters leaves the text equal but can move the
    // cursor, so the refresh does not rely on setText here.
    if(unchanged) {
        restartBlink();
        update(true);
    }
    // The state after the edit is read back from the members, so it records the text that setText
    // really left.
    if(!m_historyDisabled)
        m_history.record(before, editState(), mergeable, g_clock.millis());
}

void UITextEdit::removeCharacter(bool right)
{
    if(m_cursorPos < 0 || m_text.empty())
        return;
    // The same position serves as the character to erase and as the new cursor. In "abcd" with the
    // cursor at 3, backspace gives "abd" and cursor 2, while delete gives "abc" and keeps 3. At
    // the matching edge nothing happens and nothing is recorded.
    int pos = m_cursorPos;
    if(!right) {
        if(pos == 0)
            return;
        --pos;
    }
    if(pos >= textLength())
        return;
    std::string newText = m_text;
    newText.erase(pos, 1);
    applyEdit(std::move(newText), pos, false);
}

void UITextEdit::del(bool right)
{
    // The direction counts only without a selection; otherwise the selected range goes and the
    // cursor lands at its start.
    if(!hasSelection()) {
        removeCharacter(right);
        return;
    }
    std::string newText = m_text;
    newText.erase(m_selectionStart, m_selectionEnd - m_selectionStart);
    applyEdit(std::move(newText), m_selectionStart, false);
}

std::string UITextEdit::copy()
{
    if(!hasSelection() || m_textHidden)
        return {};
    std::string text = getSelection();
    g_window.setClipboardText(text);
    return text;
}

// A hidden text is never cut: it would be deleted without reaching the clipboard.
std::string UITextEdit::cut()
{
    if(m_textHidden)
        return {};
    // Copying comes first because deleting clears the selection it reads.
    std::string text = copy();
    if(hasSelection())
        del(false);
    return text;
}

void UITextEdit::undo()
{
    if(!m_editable || m_historyDisabled)
        return;
    // The state is copied because it belongs to the history, which restoreEdit may clear while
    // still using it.
    if(const TextEditHistory::State* state = m_history.undo())
        restoreEdit(TextEditHistory::State(*state));
}

void UITextEdit::redo()
{
    if(!m_editable || m_historyDisabled)
        return;
    if(const TextEditHistory::State* state = m_history.redo())
        restoreEdit(TextEditHistory::State(*state));
}

void UITextEdit::restoreEdit(const TextEditHistory::State& state)
{
    m_applyingEdit = true;
    setText(state.text);
    m_applyingEdit = false;
    // If the text did not end up as recorded, the remaining steps no longer fit it and the history
    // is dropped.
    if(m_text != state.text) {
        m_history.clear();
        return;
    }
    // Cursor and selection follow the text because both are clamped to its current length.
    // setSelection does not touch the anchor, so that is restored separately.
    setCursorPos(state.cursorPos);
    setSelection(state.selectionStart, state.selectionEnd);
    m_selectionReference = state.selectionReference;
    restartBlink();
    update(true);
}

std::string UITextEdit::getSelection()
{
    if(!hasSelection())
        return {};
    return m_text.substr(m_selectionStart, m_selectionEnd - m_selectionStart);
}

void UITextEdit::onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    applyStyleLines(styleNode, [this](const KRMLNodePtr& node) {
        const auto it = textEditKeys().find(node->tag());
        if(it == textEditKeys().end())
            return false;
        it->second(*this, node);
        return true;
    });
}

void UITextEdit::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    update(true);
    UIWidget::onGeometryChange(oldRect, newRect);
}

void UITextEdit::onFocusChange(bool focused, Fw::FocusReason reason)
{
    // Typing after a change of focus starts a new undo step instead of joining the last one.
    m_history.stopMerging();
    if(focused) {
        // Arriving by keyboard puts the cursor at the end; any other way keeps its position, so a
        // click can place it.
        if(reason == Fw::KeyboardFocusReason)
            setCursorPos(textLength());
        else
            restartBlink();
        update(true);
    } else if(hasSelection()) {
        clearSelection();
    }
    UIWidget::onFocusChange(focused, reason);
}

// No Lua callback: a text edit only shows its cursor. Entering while another cursor is shown takes "text" off
// instead of stacking it.
void UITextEdit::onHoverChange(bool hovered)
{
    if(!m_changeCursorImage)
        return;
    if(hovered && !g_mouse.isCursorChanged())
        g_mouse.pushCursor("text");
    else
        g_mouse.popCursor("text");
}

bool UITextEdit::onKeyText(const std::string& keyText)
{
    if(!m_editable)
        return false;
    // The key text counts as handled even when insertText refuses it for length or characters.
    insertText(keyText, true);
    return true;
}

bool UITextEdit::onKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    // Claimed here before the base class sees it; the undo or redo itself runs in onKeyPress.
    if(m_editable && isUndoOrRedoChord(keyCode, keyboardModifiers))
        return true;
    const bool navigation = isKey(keyCode, Fw::KeyTab) || isKey(keyCode, Fw::KeyHome) || isKey(keyCode, Fw::KeyEnd) ||
                            isKey(keyCode, Fw::KeyUp) || isKey(keyCode, Fw::KeyDown) || isKey(keyCode, Fw::KeyLeft) ||
                            isKey(keyCode, Fw::KeyRight);
    // Shift alone does not end merging, since it is part of typing capitals. Other modifiers and
    // navigation keys do, so text typed after moving the cursor is a separate step.
    if((keyboardModifiers & ~Fw::KeyboardShiftModifier) != 0 || navigation)
        m_history.stopMerging();
    return UIWidget::onKeyDown(keyCode, keyboardModifiers);
}

bool UITextEdit::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    // Tested ahead of the base class, so undo and redo win over its key handling. A read-only edit
    // lets these chords through.
    if(m_editable && isUndoOrRedoChord(keyCode, keyboardModifiers)) {
        if(keyboardModifiers == Fw::KeyboardCtrlModifier && isKey(keyCode, Fw::KeyZ))
            undo();
        else
            redo();
        return true;
    }
    if(UIWidget::onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks))
        return true;
    // The modifiers are compared as a whole, so combinations such as Ctrl+Shift reach the default
    // and stay unhandled.
    switch(keyboardModifiers) {
    case Fw::KeyboardNoModifier:
        return onKeyPressWithoutModifier(keyCode);
    case Fw::KeyboardCtrlModifier:
        return onKeyPressWithCtrl(keyCode);
    case Fw::KeyboardShiftModifier:
        return onKeyPressWithShift(keyCode);
    default:
        return false;
    }
}

bool UITextEdit::onKeyPressWithoutModifier(uint8_t keyCode)
{
    switch(keyCode) {
    case Fw::KeyDelete:
    case Fw::KeyBackspace:
        if(!m_editable)
            return false;
        // With nothing to delete the key is left to others. In a text that is not empty it counts
        // as handled even at an edge where nothing is removed.
        if(!hasSelection() && m_text.empty())
            return false;
        del(keyCode == Fw::KeyDelete);
        return true;
    case Fw::KeyRight:
    case Fw::KeyLeft:
        // With shift navigation on, plain arrows and Tab are left to others, and Shift with an
        // arrow moves the cursor instead.
        if(m_shiftNavigation)
            return false;
        clearSelection();
        moveCursorHorizontally(keyCode == Fw::KeyRight);
        return true;
    case Fw::KeyHome:
    case Fw::KeyEnd:
        return moveCursorToEdge(keyCode == Fw::KeyEnd, false);
    case Fw::KeyTab:
        if(m_shiftNavigation)
            return false;
        clearSelection();
        if(const UIWidgetPtr parent = getParent())
            parent->focusNextChild(Fw::KeyboardFocusReason, true);
        return true;
    case Fw::KeyEnter:
        if(!m_multiline || !m_editable)
            return false;
        appendCharacter('\n');
        return true;
    case Fw::KeyUp:
    case Fw::KeyDown:
        return m_multiline && !m_shiftNavigation;
    default:
        return false;
    }
}

bool UITextEdit::onKeyPressWithCtrl(uint8_t keyCode)
{
    switch(keyCode) {
    case Fw::KeyV:
        // A paste is its own undo step. The key counts as handled in an editable widget even if
        // the clipboard text is refused.
        if(m_editable)
            insertText(g_window.getClipboardText(), false);
        return m_editable;
    // A hidden text is neither cut nor copied, so the key is left to others.
    case Fw::KeyX:
        if(!m_editable || !m_selectable || !hasSelection() || m_textHidden)
            return false;
        cut();
        return true;
    case Fw::KeyC:
        if(!m_selectable || !hasSelection() || m_textHidden)
            return false;
        copy();
        return true;
    case Fw::KeyA:
        if(!m_selectable || m_text.empty())
            return false;
        selectAll();
        return true;
    default:
        return false;
    }
}

bool UITextEdit::onKeyPressWithShift(uint8_t keyCode)
{
    switch(keyCode) {
    case Fw::KeyTab:
        if(m_shiftNavigation)
            return false;
        if(const UIWidgetPtr parent = getParent())
            parent->focusPreviousChild(Fw::KeyboardFocusReason, true);
        return true;
    case Fw::KeyLeft:
    case Fw::KeyRight: {
        // Kept because the move changes the cursor, and the first Shift and arrow press makes the
        // old position the anchor. From 4, Shift+Left twice selects 3 to 4 and then 2 to 4.
        const int before = m_cursorPos;
        moveCursorHorizontally(keyCode == Fw::KeyRight);
        // In this mode Shift only stands in for the plain arrow, so the cursor moves without
        // selecting.
        if(m_shiftNavigation) {
            clearSelection();
            return true;
        }
        if(!hasSelection())
            m_selectionReference = before;
        setSelection(m_selectionReference, m_cursorPos);
        return true;
    }
    case Fw::KeyHome:
    case Fw::KeyEnd:
        return moveCursorToEdge(keyCode == Fw::KeyEnd, true);
    default:
        return false;
    }
}

bool UITextEdit::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    m_history.stopMerging();
    if(const bool handled = UIWidget::onMousePress(mousePos, button); handled || button != Fw::MouseLeftButton)
        return handled;
    // The press is handled even where no text position is found; cursor and selection then stay as
    // they are.
    const int pos = getTextPos(mousePos);
    if(pos == -1)
        return true;
    if(pos != m_cursorPos) {
        m_cursorPos = std::min(pos, textLength());
        update(true);
    }
    // The empty selection drops the old one and sets the anchor from which onMouseMove extends a
    // drag.
    if(m_selectable) {
        m_selectionReference = pos;
        setSelection(pos, pos);
    }
    return true;
}

bool UITextEdit::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return UIWidget::onMouseRelease(mousePos, button);
}

bool UITextEdit::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    if(!m_selectable || !isPressed())
        return UIWidget::onMouseMove(mousePos, mouseMoved);
    const int pos = getTextPos(mousePos);
    if(pos == -1)
        return true;
    // The anchor from the press stays fixed, so a drag may cross it: pressing at 5 and moving to 2
    // selects 2 to 5, and going on to 8 selects 5 to 8.
    setSelection(m_selectionReference, pos);
    if(pos != m_cursorPos) {
        m_cursorPos = std::min(pos, textLength());
        update(true);
    }
    return true;
}

bool UITextEdit::onDoubleClick(const Point& mousePos)
{
    if(UIWidget::onDoubleClick(mousePos))
        return true;
    if(!m_selectable || m_text.empty())
        return false;
    selectAll();
    return true;
}

void UITextEdit::updateText()
{
    // The text may have become shorter: a cursor at 9 moves to 4 in a text of four characters. The
    // old selection is dropped because its positions referred to the previous text.
    m_cursorPos = std::min(m_cursorPos, textLength());
    if(m_selectable)
        clearSelection();
    restartBlink();
    update(true);
}

void UITextEdit::onTextChange(const std::string& text, const std::string& oldText)
{
    // Recorded states describe the text as it was before an outside change, so undoing to them
    // would silently discard that change.
    if(!m_applyingEdit)
        m_history.clear();
    UIWidget::onTextChange(text, oldText);
}

void UITextEdit::onTextAreaUpdate(const Point& virtualOffset, const Size& virtualSize, const Size& totalSize)
{
    // The figures are only passed on to Lua; nothing is stored here.
    callLuaField("onTextAreaUpdate", virtualOffset, virtualSize, totalSize);
}
