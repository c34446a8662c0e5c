/*
 * Keeps a widget's states as bits in m_states and styles the widget to match them. updateState
 * works out one state from flags, focus and the widgets g_ui tracks, so those have to be stored
 * before it is called. A changed bit leads through setState to updateStyle, which builds a style
 * from the matching state blocks and gives it to applyStyle, as setStyle does with a whole style.
 * applyStyle runs the parsers and then the Lua fields. A chain of records per thread notes which
 * widgets are being styled, so that nested applications report one skin change together.
 */
#include <framework/ui/uiwidget.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/document/krmlnode.h>
#include <framework/graphics/texturemanager.h>
#include <framework/lua/luaobject.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uitranslator.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {
constexpr std::array AllStates = {Fw::ActiveState,   Fw::FocusState,   Fw::HoverState,     Fw::PressedState,
                                  Fw::DisabledState, Fw::CheckedState, Fw::OnState,        Fw::FirstState,
                                  Fw::MiddleState,   Fw::LastState,    Fw::AlternateState, Fw::DraggingState,
                                  Fw::HiddenState};

// The style keys a skin may override; a key's index is its bit in the overridden-key mask.
constexpr std::array<std::string_view, 17> SkinStyleProperties = {"color",
                                                                  "background-color",
                                                                  "image-color",
                                                                  "icon-color",
                                                                  "opacity",
                                                                  "font",
                                                                  "text-offset",
                                                                  "border-color",
                                                                  "border-width",
                                                                  "border-color-top",
                                                                  "border-color-right",
                                                                  "border-color-bottom",
                                                                  "border-color-left",
                                                                  "border-width-top",
                                                                  "border-width-right",
                                                                  "border-width-bottom",
                                                                  "border-width-left"};

// Keys standing for other keys of the table.
struct SkinKeyAlias {
    std::string_view key;
    uint32_t bits;
};
// The shifts are positions in the table above: 1 is background-color, 7 border-color, 8
// border-width. Reordering the table means changing them too. The mask has 32 bits, which leaves
// room beyond the 17 keys.
constexpr std::array SkinKeyAliases = {SkinKeyAlias{"background", 1u << 1},
                                       SkinKeyAlias{"border", (1u << 7) | (1u << 8)}};

uint32_t skinKeyBits(const std::string& tag)
{
    for(std::size_t i = 0; i < SkinStyleProperties.size(); ++i) {
        if(tag == SkinStyleProperties[i])
            return 1u << i;
    }
    for(const SkinKeyAlias& alias : SkinKeyAliases) {
        if(tag == alias.key)
            return alias.bits;
    }
    return 0;
}

// Names come in table order, whatever the order in the style, and an alias shows up as the keys it
// stands for: border gives 128 + 256 = 384, which becomes border-color|border-width. A mask of 0
// gives an empty string.
std::string skinKeyNames(uint32_t mask)
{
    std::string names;
    for(std::size_t i = 0; i < SkinStyleProperties.size(); ++i) {
        if(!(mask & (1u << i)))
            continue;
        if(!names.empty())
            names += '|';
        names += SkinStyleProperties[i];
    }
    return names;
}

// One style application in progress on this thread. The owner is the outermost application of the same
// widget: the keys overridden by nested applications are reported with it.
struct SkinStyleApplication {
    const UIWidget* widget;
    SkinStyleApplication* previous;
    SkinStyleApplication* owner;
    uint32_t mask = 0;
};
// Head of the chain, the innermost application. The records live inside scope objects on the
// stack, so each has to be unlinked before its scope ends.
thread_local SkinStyleApplication* activeSkinStyleApplication = nullptr;

// Links a record on construction and unlinks it on destruction, also when the application throws.
class SkinStyleApplicationScope {
public:
    explicit SkinStyleApplicationScope(const UIWidget* widget) : m_record{widget, activeSkinStyleApplication, nullptr}
    {
        m_record.owner = &m_record;
        // The nearest earlier record of the same widget already knows its owner, so that is
        // copied. If styling A styles B, which styles A again, the third record gets the first as
        // owner.
        for(SkinStyleApplication* outer = m_record.previous; outer; outer = outer->previous) {
            if(outer->widget == widget) {
                m_record.owner = outer->owner;
                break;
            }
        }
        activeSkinStyleApplication = &m_record;
    }
    ~SkinStyleApplicationScope() { pop(); }
    // May run early by hand and again from the destructor; m_linked makes the second call do
    // nothing. Scopes must be popped innermost first, as the head is set back to this record's
    // predecessor.
    void pop()
    {
        if(m_linked) {
            activeSkinStyleApplication = m_record.previous;
            m_linked = false;
        }
    }
    SkinStyleApplication& record() { return m_record; }

private:
    SkinStyleApplication m_record;
    bool m_linked = true;
};

bool isBeingStyled(const UIWidget* widget)
{
    for(SkinStyleApplication* record = activeSkinStyleApplication; record; record = record->previous) {
        if(record->widget == widget)
            return true;
    }
    return false;
}
}

bool UIWidget::hasState(Fw::WidgetState state) const
{
    if(state == Fw::InvalidState)
        return false;
    return (m_states & state) != 0;
}

bool UIWidget::setState(Fw::WidgetState state, bool on)
{
    if(state == Fw::InvalidState)
        return false;
    const int32_t oldStates = m_states;
    if(on)
        m_states |= state;
    else
        m_states &= ~state;
    if(oldStates == m_states)
        return false;
    updateStyle();
    return true;
}

void UIWidget::updateState(Fw::WidgetState state)
{
    if(state == Fw::InvalidState || m_destroyed)
        return;

    bool newStatus = true;
    bool updateChildren = false;
    const UIWidgetPtr parent = m_parent;
    switch(state) {
    case Fw::ActiveState: {
        // Active means that this widget and its ancestors up to the root are enabled and that each
        // is the focused child of its parent. The root has no parent, so there only the enabled
        // flag counts.
        UIWidgetPtr widget = self();
        UIWidgetPtr parentWidget;
        do {
            parentWidget = widget->getParent();
            if(!widget->isExplicitlyEnabled() || (parentWidget && parentWidget->getFocusedChild() != widget)) {
                newStatus = false;
                break;
            }
        } while((widget = parentWidget));
        updateChildren = newStatus != isActive();
        break;
    }
    case Fw::FocusState:
        newStatus = parent && parent->getFocusedChild() == self();
        break;
    case Fw::HoverState:
        newStatus = g_ui.getHoveredWidget() == self() && !isDisabled();
        break;
    case Fw::PressedState:
        newStatus = g_ui.getPressedWidget() == self();
        break;
    case Fw::DisabledState: {
        bool enabled = true;
        for(UIWidgetPtr widget = self(); widget; widget = widget->getParent()) {
            if(!widget->isExplicitlyEnabled()) {
                enabled = false;
                break;
            }
        }
        newStatus = !enabled;
        updateChildren = newStatus != isDisabled();
        break;
    }
    case Fw::FirstState:
        newStatus = parent && parent->getFirstChild() == self();
        break;
    case Fw::MiddleState:
        // A single child is both first and last, and so not in the middle.
        newStatus = parent && parent->getFirstChild() != self() && parent->getLastChild() != self();
        break;
    case Fw::LastState:
        newStatus = parent && parent->getLastChild() == self();
        break;
    case Fw::AlternateState:
        newStatus = parent && parent->getChildIndex(self()) % 2 == 1;
        break;
    case Fw::DraggingState:
        newStatus = g_ui.getDraggingWidget() == self();
        break;
    case Fw::HiddenState: {
        bool visible = true;
        for(UIWidgetPtr widget = self(); widget; widget = widget->getParent()) {
            if(!widget->isExplicitlyVisible()) {
                visible = false;
                break;
            }
        }
        newStatus = !visible;
        updateChildren = newStatus != isHidden();
        break;
    }
    default:
        // Checked and on are set by their setters only.
        return;
    }

    // The children go first, before this widget's own bit is set. That works because they compute
    // the state from the flags and focus pointers up the tree, not from the bits of their parent.
    // Without a change here the subtree is left alone.
    if(updateChildren) {
        const UIWidgetList children = m_children;
        for(const UIWidgetPtr& child : children)
            child->updateState(state);
    }

    if(setState(state, newStatus)) {
        if(state == Fw::DisabledState && !newStatus && isHovered())
            g_ui.updateHoveredWidget();
        else if(state == Fw::HiddenState)
            onVisibilityChange(!newStatus);
    }
}

void UIWidget::updateStates()
{
    if(m_destroyed)
        return;
    for(const Fw::WidgetState state : AllStates)
        updateState(state);
}

void UIWidget::updateChildrenIndexStates()
{
    const UIWidgetList children = m_children;
    for(const UIWidgetPtr& child : children) {
        child->updateState(Fw::FirstState);
        child->updateState(Fw::MiddleState);
        child->updateState(Fw::LastState);
        child->updateState(Fw::AlternateState);
    }
}

void UIWidget::setEnabled(bool enabled)
{
    if(enabled == m_explicitlyEnabled)
        return;
    m_explicitlyEnabled = enabled;
    updateState(Fw::DisabledState);
    updateState(Fw::ActiveState);
}

void UIWidget::setVisible(bool visible)
{
    if(visible == m_explicitlyVisible)
        return;
    m_explicitlyVisible = visible;

    if(!visible && isFocused()) {
        if(const UIWidgetPtr parent = m_parent)
            parent->focusPreviousChild(Fw::ActiveFocusReason, true);
    }
    updateParentLayout();
    updateState(Fw::ActiveState);
    updateState(Fw::HiddenState);
    if(visible)
        g_ui.onWidgetAppear(self());
    else
        g_ui.onWidgetDisappear(self());
}

void UIWidget::setOn(bool on)
{
    setState(Fw::OnState, on);
}

void UIWidget::setChecked(bool checked)
{
    if(setState(Fw::CheckedState, checked))
        callLuaField("onCheckChange", checked);
}

void UIWidget::onVisibilityChange(bool visible)
{
    if(!isAnchored())
        bindRectToParent();
    callLuaField("onVisibilityChange", visible);
}

// The words are joined by and: hover !disabled asks for a widget that is hovered and not disabled.
// An empty condition holds in every state. A word that translateState turns into InvalidState
// counts as not held, so its negation matches.
bool UIWidget::hasStateStyleMatch(const std::string& condition) const
{
    for(std::string word : stdext::split(condition, " ")) {
        if(word.empty())
            continue;
        const bool negated = word.front() == '!';
        if(negated)
            word.erase(0, 1);
        const bool held = hasState(Fw::translateState(word));
        if(held == negated)
            return false;
    }
    return true;
}

void UIWidget::updateStyle()
{
    if(m_destroyed)
        return;

    // The first state change in the middle of applyStyle is put off to a dispatcher event. The
    // event holds a strong pointer, so the widget still exists then, and updateStyle returns at
    // once if it was destroyed meanwhile.
    if(m_applyingStyle && !m_stateStyleUpdatePending) {
        const UIWidgetPtr widget = self();
        g_dispatcher.addEvent([widget] {
            widget->m_stateStyleUpdatePending = false;
            widget->updateStyle();
        });
        m_stateStyleUpdatePending = true;
        return;
    }

    if(!m_style)
        return;

    const KRMLNodePtr newStateStyle = KRMLNode::create();

    // Puts back the base values of the keys the last state style changed.
    if(m_stateStyle) {
        for(const KRMLNodePtr& node : m_stateStyle->children()) {
            // Say the style has a white color and a hover block with a red one. Entering hover
            // applies red; on leaving, color is found in the last state style and its base value,
            // white, is applied again. A key with no base value has nothing to go back to.
            if(const KRMLNodePtr base = m_style->get(node->tag()))
                newStateStyle->addChild(base->clone());
        }
    }

    for(const KRMLNodePtr& node : m_style->children()) {
        if(!stdext::starts_with(node->tag(), "$"))
            continue;
        if(hasStateStyleMatch(node->tag().substr(1)))
            newStateStyle->merge(node);
    }

    applyStyle(newStateStyle);
    m_stateStyle = newStateStyle;
}

void UIWidget::applyStyle(const KRMLNodePtr& styleNode)
{
    if(m_destroyed || !styleNode || !styleNode->hasChildren())
        return;

    m_applyingStyle = true;
    SkinStyleApplicationScope scope(this);
    try {
        for(const KRMLNodePtr& node : styleNode->children()) {
            if(!stdext::starts_with(node->tag(), "!"))
                continue;
            // A key starting with ! holds a Lua expression: !width with 10 * 2 becomes width with
            // 20. The node itself is rewritten, so later uses of it see the plain value; setStyle
            // passes a clone, which leaves the shared style with its expression. The key bits
            // below are looked up by the tag without the !.
            const std::string code = stdext::format("tostring(%s)", node->value());
            g_lua.evaluateExpression(code, "@" + styleNode->source() + ": [" + node->tag() + "]");
            node->setValue(g_lua.popString());
            node->setTag(node->tag().substr(1));
        }

        for(const KRMLNodePtr& node : styleNode->children())
            scope.record().owner->mask |= skinKeyBits(node->tag());

        std::unordered_set<const KRMLNode*> known;
        // The set lives in this stack frame, so the member must not point to it afterwards. The
        // outer pointer is put back on both ways out, and an enclosing application of the same
        // widget goes on filling its own set.
        std::unordered_set<const KRMLNode*>* const outerKnown = std::exchange(m_knownStyleLines, &known);
        try {
            onStyleApply(styleNode->tag(), styleNode);
        } catch(...) {
            m_knownStyleLines = outerKnown;
            throw;
        }
        m_knownStyleLines = outerKnown;
        // A script's own onStyleApply may read keys of its own: only plain widgets are checked.
        if(!hasLuaField("onStyleApply"))
            reportUnknownStyleKeys(styleNode, known);
        callLuaField("onStyleApply", styleNode->tag(), styleNode);

        // Only the outermost application of this widget reports, once and with the keys of its
        // nested ones. The record is unlinked first, so isBeingStyled is false for this widget
        // while Lua handles the change; the mask stays readable, as the scope still holds the
        // record.
        const bool ownsMask = scope.record().owner == &scope.record();
        scope.pop();
        if(ownsMask && !m_destroyed) {
            std::string styleName = styleNode->tag();
            if(styleName.empty() && m_style)
                styleName = m_style->tag();
            callLuaField("onSkinChange", getEffectiveSkin(), styleName, m_imageSource,
                         skinKeyNames(scope.record().mask));
        }

        // Automatic focus is tried once for a widget, at its first application that gets this far.
        // AutoFocusFirst gives way to a child that has the focus already, AutoFocusLast takes it
        // over.
        if(m_firstStyleApplication) {
            const UIWidgetPtr parent = m_parent;
            if(parent && m_focusable && m_explicitlyVisible && m_explicitlyEnabled) {
                const Fw::AutoFocusPolicy policy = parent->getAutoFocusPolicy();
                if((policy == Fw::AutoFocusFirst && !parent->getFocusedChild()) || policy == Fw::AutoFocusLast)
                    focus();
            }
            m_firstStyleApplication = false;
        }
    } catch(const stdext::exception& e) {
        g_logger.logFunc(Fw::LogError, stdext::format("failed to apply style to widget '%s': %s", m_id, e.what()),
                         __PRETTY_FUNCTION__);
    }
    m_applyingStyle = false;
}

void UIWidget::applyStyleLines(const KRMLNodePtr& styleNode, const std::function<bool(const KRMLNodePtr&)>& apply)
{
    for(const KRMLNodePtr& node : styleNode->children()) {
        try {
            if(apply(node) && m_knownStyleLines)
                m_knownStyleLines->insert(node.get());
        } catch(const stdext::exception& e) {
            // The key was recognised and its value failed; marking it known keeps it from being
            // reported a second time as unknown.
            if(m_knownStyleLines)
                m_knownStyleLines->insert(node.get());
            // Errors of the document name the line already; those of Lua name only the style's first line.
            std::string error = e.what();
            if(!node->source().empty() && error.find("'" + node->source() + "'") == std::string::npos)
                error = node->source() + ": " + error;
            g_logger.error(
                stdext::format("failed to apply style to widget '%s': %s; the line is skipped", m_id, error));
        }
    }
}

Fw::AlignmentFlag UIWidget::alignmentFromStyle(const KRMLNodePtr& node)
{
    const Fw::AlignmentFlag align = Fw::translateAlignment(node->value());
    if(align == Fw::AlignNone) {
        const std::string where = node->source().empty() ? std::string("a style made in code") : node->source();
        g_logger.warning(stdext::format("%s: unknown %s value '%s'; the alignments are %s", where, node->tag(),
                                        node->value(), Fw::alignmentWords()));
    }
    return align;
}

void UIWidget::reportUnknownStyleKeys(const KRMLNodePtr& styleNode, const std::unordered_set<const KRMLNode*>& known)
{
    // Each misspelt line of a file is reported once, however many widgets or state changes apply it.
    static std::unordered_set<std::string> reported;
    for(const KRMLNodePtr& node : styleNode->children()) {
        const std::string& tag = node->tag();
        // Keys dealt with elsewhere are let through: id is read by onStyleApply itself, and $
        // starts a state block for updateStyle. The remaining prefixes and nodes that are not
        // unique are not checked either.
        if(!node->isUnique() || known.contains(node.get()) || tag == "id" || tag.empty() ||
           std::string_view("$!@&_").find(tag.front()) != std::string_view::npos)
            continue;
        const std::string where = node->source().empty() ? std::string("a style made in code") : node->source();
        // insert fails for a pair seen before. Styles made in code share one place name, so there
        // a key is reported once in total.
        if(!reported.insert(where + "\n" + tag).second)
            continue;
        g_logger.warning(stdext::format("%s: unknown style key '%s' in the style of widget '%s'; the line is ignored",
                                        where, tag, m_id));
    }
}

void UIWidget::onStyleApply(const std::string&, const KRMLNodePtr& styleNode)
{
    if(m_destroyed)
        return;
    // The id is set before the parsers run, so messages from their lines name the widget by its
    // new id.
    if(const KRMLNodePtr idNode = styleNode->get("id"))
        setId(idNode->value());
    parseBaseStyle(styleNode);
    parseImageStyle(styleNode);
    parseTextStyle(styleNode);
    repaint();
}

void UIWidget::setStyle(const std::string& styleName)
{
    const KRMLNodePtr styleNode = g_ui.getStyle(styleName);
    if(!styleNode) {
        g_logger.logFunc(Fw::LogError, stdext::format("unable to retrieve style '%s': not a defined style", styleName),
                         __PRETTY_FUNCTION__);
        return;
    }
    const KRMLNodePtr clone = styleNode->clone();
    applyStyle(clone);
    m_style = clone;
    updateStyle();
}

// Unlike setStyle this keeps the caller's node and does not clone it, so later changes to the node
// reach the widget's style, and ! lines are rewritten in the caller's node. Null drops the current
// style.
void UIWidget::setStyleFromNode(const KRMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    m_style = styleNode;
    updateStyle();
}

void UIWidget::mergeStyle(const KRMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    if(!m_style) {
        m_style = KRMLNode::create();
        m_style->merge(styleNode);
    } else {
        const std::string tag = m_style->tag();
        const std::string source = m_style->source();
        m_style->merge(styleNode);
        // Put back so that the widget keeps its style name, which getStyleName returns, and the
        // place its style came from.
        m_style->setTag(tag);
        m_style->setSource(source);
    }
    updateStyle();
}

std::string UIWidget::getStyleName() const
{
    return m_style ? m_style->tag() : std::string();
}

bool UIWidget::setSkin(const std::string& skinName)
{
    // An empty name removes the widget's own skin and lets it inherit again; an unknown one is
    // refused and the current skin stays.
    if(!skinName.empty() && !g_ui.hasSkin(skinName))
        return false;
    m_skin = skinName;
    refreshSkin();
    return true;
}

std::string UIWidget::getEffectiveSkin() const
{
    if(!m_skin.empty())
        return m_skin;
    if(m_parent)
        return m_parent->getEffectiveSkin();
    return g_ui.getSkin();
}

void UIWidget::refreshSkin()
{
    if(m_destroyed)
        return;
    const std::string skin = getEffectiveSkin();
    if(!m_imageSource.empty()) {
        m_imageTexture =
            g_textures.getTexture(g_ui.resolveSkinImage(m_imageSource, skin), m_imageSkipEncryption, 0x1000000);
        if(m_imageTexture && (m_imageTexture->getWidth() <= 0 || m_imageTexture->getHeight() <= 0))
            m_imageTexture.reset();
        m_imageMustRecache = true;
    }
    if(!m_iconPath.empty())
        m_icon = g_textures.getTexture(g_ui.resolveSkinImage(m_iconPath, skin), false, 0x1000000);
    // During styling applyStyle sends onSkinChange itself near its end, with the overridden keys,
    // so a call here would double it. No style lines were applied here, hence the empty key list.
    if(!isBeingStyled(this))
        callLuaField("onSkinChange", skin, getStyleName(), m_imageSource, std::string());

    const UIWidgetList children = m_children;
    for(const UIWidgetPtr& child : children)
        child->refreshSkin();
    repaint();
}
