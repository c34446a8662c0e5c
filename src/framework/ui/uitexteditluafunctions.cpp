#include <framework/lua/luabinder.h>
#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>
#include <framework/ui/uiluafunctions.h>
#include <framework/ui/uisparkline.h>
#include <framework/ui/uitextedit.h>

void registerUITextEditLuaFunctions()
{
    g_lua.registerClass<UITextEdit, UIWidget>();
    g_lua.bindClassStaticFunction<UITextEdit>("create", [] { return UITextEditPtr(new UITextEdit); });
    g_lua.bindClassMemberFunction<UITextEdit>("undo", &UITextEdit::undo);
    g_lua.bindClassMemberFunction<UITextEdit>("redo", &UITextEdit::redo);
    g_lua.bindClassMemberFunction<UITextEdit>("clearEditHistory", &UITextEdit::clearEditHistory);
    g_lua.bindClassMemberFunction<UITextEdit>("setCursorPos", &UITextEdit::setCursorPos);
    g_lua.bindClassMemberFunction<UITextEdit>("setSelection", &UITextEdit::setSelection);
    g_lua.bindClassMemberFunction<UITextEdit>("setCursorVisible", &UITextEdit::setCursorVisible);
    g_lua.bindClassMemberFunction<UITextEdit>("setChangeCursorImage", &UITextEdit::setChangeCursorImage);
    g_lua.bindClassMemberFunction<UITextEdit>("setTextHidden", &UITextEdit::setTextHidden);
    g_lua.bindClassMemberFunction<UITextEdit>("setValidCharacters", &UITextEdit::setValidCharacters);
    g_lua.bindClassMemberFunction<UITextEdit>("setShiftNavigation", &UITextEdit::setShiftNavigation);
    g_lua.bindClassMemberFunction<UITextEdit>("setMultiline", &UITextEdit::setMultiline);
    g_lua.bindClassMemberFunction<UITextEdit>("setEditable", &UITextEdit::setEditable);
    g_lua.bindClassMemberFunction<UITextEdit>("setSelectable", &UITextEdit::setSelectable);
    g_lua.bindClassMemberFunction<UITextEdit>("setSelectionColor", &UITextEdit::setSelectionColor);
    g_lua.bindClassMemberFunction<UITextEdit>("setSelectionBackgroundColor", &UITextEdit::setSelectionBackgroundColor);
    g_lua.bindClassMemberFunction<UITextEdit>("setMaxLength", &UITextEdit::setMaxLength);
    g_lua.bindClassMemberFunction<UITextEdit>("setTextVirtualOffset", &UITextEdit::setTextVirtualOffset);
    g_lua.bindClassMemberFunction<UITextEdit>("getTextVirtualOffset", &UITextEdit::getTextVirtualOffset);
    g_lua.bindClassMemberFunction<UITextEdit>("getTextVirtualSize", &UITextEdit::getTextVirtualSize);
    g_lua.bindClassMemberFunction<UITextEdit>("getTextTotalSize", &UITextEdit::getTextTotalSize);
    g_lua.bindClassMemberFunction<UITextEdit>("moveCursorHorizontally", &UITextEdit::moveCursorHorizontally);
    g_lua.bindClassMemberFunction<UITextEdit>("moveCursorVertically", &UITextEdit::moveCursorVertically);
    g_lua.bindClassMemberFunction<UITextEdit>("appendText", &UITextEdit::appendText);
    g_lua.bindClassMemberFunction<UITextEdit>("wrapText", &UITextEdit::wrapText);
    g_lua.bindClassMemberFunction<UITextEdit>("removeCharacter", &UITextEdit::removeCharacter);
    g_lua.bindClassMemberFunction<UITextEdit>("blinkCursor", &UITextEdit::blinkCursor);
    g_lua.bindClassMemberFunction<UITextEdit>("del", &UITextEdit::del);
    g_lua.registerClassMemberFunction<UITextEdit>(
        "paste", luabinder::bind_fun([](const UITextEditPtr& edit, const std::string& text) { edit->paste(text); }));
    g_lua.bindClassMemberFunction<UITextEdit>("copy", &UITextEdit::copy);
    g_lua.bindClassMemberFunction<UITextEdit>("cut", &UITextEdit::cut);
    g_lua.bindClassMemberFunction<UITextEdit>("selectAll", &UITextEdit::selectAll);
    g_lua.bindClassMemberFunction<UITextEdit>("clearSelection", &UITextEdit::clearSelection);
    g_lua.bindClassMemberFunction<UITextEdit>("getDisplayedText", &UITextEdit::getDisplayedText);
    g_lua.bindClassMemberFunction<UITextEdit>("getSelection", &UITextEdit::getSelection);
    g_lua.bindClassMemberFunction<UITextEdit>("getTextPos", &UITextEdit::getTextPos);
    g_lua.bindClassMemberFunction<UITextEdit>("getCursorPos", &UITextEdit::getCursorPos);
    g_lua.bindClassMemberFunction<UITextEdit>("getMaxLength", &UITextEdit::getMaxLength);
    g_lua.bindClassMemberFunction<UITextEdit>("getSelectionStart", &UITextEdit::getSelectionStart);
    g_lua.bindClassMemberFunction<UITextEdit>("getSelectionEnd", &UITextEdit::getSelectionEnd);
    g_lua.bindClassMemberFunction<UITextEdit>("getSelectionColor", &UITextEdit::getSelectionColor);
    g_lua.bindClassMemberFunction<UITextEdit>("getSelectionBackgroundColor", &UITextEdit::getSelectionBackgroundColor);
    g_lua.bindClassMemberFunction<UITextEdit>("hasSelection", &UITextEdit::hasSelection);
    g_lua.bindClassMemberFunction<UITextEdit>("isEditable", &UITextEdit::isEditable);
    g_lua.bindClassMemberFunction<UITextEdit>("isSelectable", &UITextEdit::isSelectable);
    g_lua.bindClassMemberFunction<UITextEdit>("isCursorVisible", &UITextEdit::isCursorVisible);
    g_lua.bindClassMemberFunction<UITextEdit>("isChangingCursorImage", &UITextEdit::isChangingCursorImage);
    g_lua.bindClassMemberFunction<UITextEdit>("isTextHidden", &UITextEdit::isTextHidden);
    g_lua.bindClassMemberFunction<UITextEdit>("isShiftNavigation", &UITextEdit::isShiftNavigation);
    g_lua.bindClassMemberFunction<UITextEdit>("isMultiline", &UITextEdit::isMultiline);

    g_lua.registerClass<UISparkline, UIWidget>();
    g_lua.bindClassStaticFunction<UISparkline>("create", [] { return UISparklinePtr(new UISparkline); });
    g_lua.bindClassMemberFunction<UISparkline>("pushSample", &UISparkline::pushSample);
    g_lua.bindClassMemberFunction<UISparkline>("clearSamples", &UISparkline::clearSamples);
    g_lua.bindClassMemberFunction<UISparkline>("setMaxSamples", &UISparkline::setMaxSamples);
    g_lua.bindClassMemberFunction<UISparkline>("getMaxSamples", &UISparkline::getMaxSamples);
    g_lua.bindClassMemberFunction<UISparkline>("getSampleCount", &UISparkline::getSampleCount);
    g_lua.bindClassMemberFunction<UISparkline>("setMinValue", &UISparkline::setMinValue);
    g_lua.bindClassMemberFunction<UISparkline>("setMaxValue", &UISparkline::setMaxValue);
    g_lua.bindClassMemberFunction<UISparkline>("setAutoRange", &UISparkline::setAutoRange);
    g_lua.bindClassMemberFunction<UISparkline>("getMinValue", &UISparkline::getMinValue);
    g_lua.bindClassMemberFunction<UISparkline>("getMaxValue", &UISparkline::getMaxValue);
    g_lua.bindClassMemberFunction<UISparkline>("isAutoRange", &UISparkline::isAutoRange);
    g_lua.bindClassMemberFunction<UISparkline>("setLineColor", &UISparkline::setLineColor);
    g_lua.bindClassMemberFunction<UISparkline>("setLineColorRGBA", &UISparkline::setLineColorRGBA);
    g_lua.bindClassMemberFunction<UISparkline>("getLineColor", &UISparkline::getLineColor);
    g_lua.bindClassMemberFunction<UISparkline>("setLineWidth", &UISparkline::setLineWidth);
    g_lua.bindClassMemberFunction<UISparkline>("getLineWidth", &UISparkline::getLineWidth);
    g_lua.bindClassMemberFunction<UISparkline>("getCurrentValue", &UISparkline::getCurrentValue);
    g_lua.bindClassMemberFunction<UISparkline>("getMinSample", &UISparkline::getMinSample);
    g_lua.bindClassMemberFunction<UISparkline>("getMaxSample", &UISparkline::getMaxSample);
}
