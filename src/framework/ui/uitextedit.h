#pragma once

#include <framework/ui/textedithistory.h>
#include <framework/ui/uiwidget.h>

#include <vector>

class UITextEdit;
using UITextEditPtr = stdext::shared_object_ptr<UITextEdit>;

// An editable text field: typing, selection by mouse and Shift+arrows, the system clipboard, undo and redo,
// single- or multi-line, optionally masked. Positions are byte indexes of the (Latin-1) text: position p stands
// before byte p; the selection is [selectionStart, selectionEnd).
//
// Logic thread only.
class UITextEdit : public UIWidget {
public:
    UITextEdit();

    void drawSelf(Fw::DrawPane drawPane) override;

    // Lays every character out, scrolls the cursor into view when focusCursor asks and autoScroll allows.
    void update(bool focusCursor = false);

    // A negative pos means the end.
    void setCursorPos(int pos);
    // -1 for an end means the text length; the two are ordered and clamped.
    void setSelection(int start, int end);
    void setCursorVisible(bool enable) { m_cursorVisible = enable; }
    void setChangeCursorImage(bool enable) { m_changeCursorImage = enable; }
    void setTextHidden(bool hidden);
    void setValidCharacters(const std::string& validCharacters) { m_validCharacters = validCharacters; }
    void setShiftNavigation(bool enable) { m_shiftNavigation = enable; }
    void setMultiline(bool enable) { m_multiline = enable; }
    void setMaxLength(uint32_t maxLength) { m_maxLength = maxLength; }
    void setTextVirtualOffset(const Point& offset);
    void setEditable(bool editable) { m_editable = editable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    void setSelectionColor(const Color& color) { m_selectionColor = color; }
    void setSelectionBackgroundColor(const Color& color) { m_selectionBackgroundColor = color; }
    void setAutoScroll(bool autoScroll) { m_autoScroll = autoScroll; }

    void moveCursorHorizontally(bool right);
    // Lines are not navigated vertically; the name is kept for scripts.
    void moveCursorVertically(bool /*down*/) {}
    void appendText(const std::string& text) { insertText(text, false); }
    void paste(const std::string& text) { insertText(text, false); }
    void wrapText();
    void removeCharacter(bool right);
    void del(bool right);
    void blinkCursor();
    // Both answer the text put on the clipboard; nothing is put there for a hidden text.
    std::string copy();
    std::string cut();
    void selectAll() { setSelection(0, -1); }
    void clearSelection() { setSelection(0, 0); }

    void undo();
    void redo();
    void clearEditHistory() { m_history.clear(); }

    std::string getDisplayedText();
    std::string getSelection();
    // The position under a screen point; -1 for an empty text.
    int getTextPos(const Point& pos);
    int getCursorPos() const { return m_cursorPos; }
    const Point& getTextVirtualOffset() const { return m_textVirtualOffset; }
    const Size& getTextVirtualSize() const { return m_textVirtualSize; }
    const Size& getTextTotalSize() const { return m_textTotalSize; }
    uint32_t getMaxLength() const { return m_maxLength; }
    int getSelectionStart() const { return m_selectionStart; }
    int getSelectionEnd() const { return m_selectionEnd; }
    const Color& getSelectionColor() const { return m_selectionColor; }
    const Color& getSelectionBackgroundColor() const { return m_selectionBackgroundColor; }
    bool hasSelection() const { return m_selectionEnd > m_selectionStart; }
    bool isEditable() const { return m_editable; }
    bool isSelectable() const { return m_selectable; }
    bool isCursorVisible() const { return m_cursorVisible; }
    bool isChangingCursorImage() const { return m_changeCursorImage; }
    bool isTextHidden() const { return m_textHidden; }
    bool isShiftNavigation() const { return m_shiftNavigation; }
    bool isMultiline() const { return m_multiline; }
    bool isAutoScroll() const { return m_autoScroll; }
    const TextEditHistory& getHistory() const { return m_history; }

protected:
    void onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onFocusChange(bool focused, Fw::FocusReason reason) override;
    void onHoverChange(bool hovered) override;
    bool onKeyText(const std::string& keyText) override;
    bool onKeyDown(uint8_t keyCode, int keyboardModifiers) override;
    bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseRelease(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onDoubleClick(const Point& mousePos) override;
    void updateText() override;
    void onTextChange(const std::string& text, const std::string& oldText) override;
    virtual void onTextAreaUpdate(const Point& vitualOffset, const Size& virtualSize, const Size& totalSize);

private:
    void insertText(std::string text, bool mergeable);
    void appendCharacter(char c);
    void applyEdit(std::string newText, int newCursorPos, bool mergeable);
    void restoreEdit(const TextEditHistory::State& state);
    TextEditHistory::State editState() const;
    void restartBlink();
    int textLength() const { return static_cast<int>(m_text.size()); }
    // To the start or the end of the text, selecting what it passes or dropping the selection; false when already
    // there.
    bool moveCursorToEdge(bool end, bool select);
    bool onKeyPressWithoutModifier(uint8_t keyCode);
    bool onKeyPressWithCtrl(uint8_t keyCode);
    bool onKeyPressWithShift(uint8_t keyCode);
    void drawGlyphs(int from, int to, const Color& color, const Color* background);
    void drawCursor();

    TextEditHistory m_history;
    bool m_applyingEdit = false;
    bool m_historyDisabled = false;
    int m_cursorPos = 0;
    Point m_textVirtualOffset;
    Size m_textVirtualSize{-1, -1};
    Size m_textTotalSize{-1, -1};
    int64_t m_cursorTicks = 0;
    bool m_textHidden = false;
    bool m_shiftNavigation = false;
    bool m_multiline = false;
    bool m_cursorInRange = true;
    bool m_cursorVisible = true;
    bool m_editable = true;
    bool m_changeCursorImage = true;
    std::string m_validCharacters;
    uint32_t m_maxLength = 0;
    bool m_autoScroll = true;
    bool m_selectable = true;
    int m_selectionReference = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    Color m_selectionColor = Color::white;
    Color m_selectionBackgroundColor = Color::black;
    std::vector<Rect> m_glyphsCoords;
    std::vector<Rect> m_glyphsTexCoords;
};
