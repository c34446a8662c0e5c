/*
 * Turns the lines of a style node into widget state and holds the setters those lines use.
 * initBaseStyle gives the starting values; parseBaseStyle then walks the node twice, first storing
 * Lua fields, then matching every other key against tables of member function pointers or a chain
 * of special cases. A plain key and a direct call therefore go through the same setter. Margin
 * setters ask the parent to lay out again, padding and border setters this widget, while
 * background and icon setters only store values that drawing reads later.
 */
#include <framework/ui/uiwidget.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/document/krmlexception.h>
#include <framework/document/krmlnode.h>
#include <framework/graphics/texture.h>
#include <framework/graphics/texturemanager.h>
#include <framework/lua/luaobject.h>
#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uilayout.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uitranslator.h>
#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace {
// Widgets are numbered from 1 in creation order for their default ids.
std::atomic<int> widgetCounter{0};

// Passed by setIcon to the texture manager as the last argument of getTexture; it equals 4096 x
// 4096.
constexpr int MaxIconPixels = 16777216;

// Moves only the left edge, so the width changes: columns 0 to 9 with x 4 become 4 to 9, which is
// 6 wide.
Rect withLeft(const Rect& rect, int x)
{
    return Rect(Point(x, rect.top()), rect.bottomRight());
}

// Like withLeft for the top edge: the bottom stays in place and the height takes up the
// difference.
Rect withTop(const Rect& rect, int y)
{
    return Rect(Point(rect.left(), y), rect.bottomRight());
}

// Both edges belong to the rectangle, hence the - 1: left 10 and width 5 give right 14. A width of
// 0 puts the right edge one before the left.
Rect withWidth(const Rect& rect, int width)
{
    return Rect(rect.topLeft(), Point(rect.left() + width - 1, rect.bottom()));
}

// Same inclusive rule downwards: top 20 and height 8 give bottom 27.
Rect withHeight(const Rect& rect, int height)
{
    return Rect(rect.topLeft(), Point(rect.right(), rect.top() + height - 1));
}

// Keeps the size, unlike withLeft and withTop, which keep the opposite edge.
Rect movedTo(const Rect& rect, const Point& topLeft)
{
    return Rect(topLeft, rect.size());
}

// The four sides of a "margin" or "padding" value: one to four numbers, as in top, right, bottom, left.
// Every single space separates, so doubled spaces give empty pieces, which count as 0.
std::array<int, 4> parseEdges(const KRMLNodePtr& node)
{
    const std::vector<std::string> pieces = stdext::split(node->value(), " ");
    std::vector<int> numbers;
    // A lone "-" is also accepted and leaves the number at 0. A piece that is no number ends the
    // loop early, so numbers stays shorter than pieces and the size check below catches it.
    for(const std::string& piece : pieces) {
        int number = 0;
        if(!piece.empty() && piece != "-" && !stdext::cast(piece, number))
            break;
        numbers.push_back(number);
    }
    // "1 x 3" stops with one number for three pieces and is refused here. The default case below
    // reads four elements, so it depends on throwBadValue not returning.
    if(numbers.size() != pieces.size() || numbers.empty() || numbers.size() > 4)
        node->throwBadValue("one to four whole numbers: top, right, bottom, left");
    // Missing sides are copied from the opposite one: "4 8" gives top 4, right 8, bottom 4, left
    // 8, and "1 2 3" gives left 2. The result is indexed with Top, Right, Bottom and Left by
    // parseBaseStyle, so its order must match those constants.
    switch(numbers.size()) {
    case 1:
        return {numbers[0], numbers[0], numbers[0], numbers[0]};
    case 2:
        return {numbers[0], numbers[1], numbers[0], numbers[1]};
    case 3:
        return {numbers[0], numbers[1], numbers[2], numbers[1]};
    default:
        return {numbers[0], numbers[1], numbers[2], numbers[3]};
    }
}

// The leading "@" is Lua's mark for a chunk that comes from a file, so error messages show the
// style source and the key rather than a piece of the code.
std::string chunkName(const KRMLNodePtr& styleNode, const KRMLNodePtr& node)
{
    return "@" + styleNode->source() + ": [" + node->tag() + "]";
}

using KeyHandler = std::function<void(UIWidget&, const KRMLNodePtr&)>;

// The setters of the flag keys, one row per key.
const std::unordered_map<std::string_view, void (UIWidget::*)(bool)>& flagKeys()
{
    // Built on the first call and kept from then on. The string_view keys point at literals, which
    // live as long as the program; a key made from a temporary string would dangle.
    static const std::unordered_map<std::string_view, void (UIWidget::*)(bool)> keys = {
        {"enabled", &UIWidget::setEnabled},
        {"visible", &UIWidget::setVisible},
        {"checked", &UIWidget::setChecked},
        {"draggable", &UIWidget::setDraggable},
        {"on", &UIWidget::setOn},
        {"focusable", &UIWidget::setFocusable},
        {"phantom", &UIWidget::setPhantom},
        {"fixed-size", &UIWidget::setFixedSize},
        {"clipping", &UIWidget::setClipping},
    };
    return keys;
}

// Keys that take exactly one whole number. "margin", "padding" and "border" are absent because
// their values have several parts, which parseBaseStyle splits itself.
const std::unordered_map<std::string_view, void (UIWidget::*)(int)>& intKeys()
{
    static const std::unordered_map<std::string_view, void (UIWidget::*)(int)> keys = {
        {"x", &UIWidget::setX},
        {"y", &UIWidget::setY},
        {"width", &UIWidget::setWidth},
        {"height", &UIWidget::setHeight},
        {"background-offset-x", &UIWidget::setBackgroundOffsetX},
        {"background-offset-y", &UIWidget::setBackgroundOffsetY},
        {"background-width", &UIWidget::setBackgroundWidth},
        {"background-height", &UIWidget::setBackgroundHeight},
        {"icon-offset-x", &UIWidget::setIconOffsetX},
        {"icon-offset-y", &UIWidget::setIconOffsetY},
        {"icon-width", &UIWidget::setIconWidth},
        {"icon-height", &UIWidget::setIconHeight},
        {"border-width", &UIWidget::setBorderWidth},
        {"border-width-top", &UIWidget::setBorderWidthTop},
        {"border-width-right", &UIWidget::setBorderWidthRight},
        {"border-width-bottom", &UIWidget::setBorderWidthBottom},
        {"border-width-left", &UIWidget::setBorderWidthLeft},
        {"margin-top", &UIWidget::setMarginTop},
        {"margin-right", &UIWidget::setMarginRight},
        {"margin-bottom", &UIWidget::setMarginBottom},
        {"margin-left", &UIWidget::setMarginLeft},
        {"padding-top", &UIWidget::setPaddingTop},
        {"padding-right", &UIWidget::setPaddingRight},
        {"padding-bottom", &UIWidget::setPaddingBottom},
        {"padding-left", &UIWidget::setPaddingLeft},
    };
    return keys;
}

// "background" and "background-color" are two spellings of the same setter.
const std::unordered_map<std::string_view, void (UIWidget::*)(const Color&)>& colorKeys()
{
    static const std::unordered_map<std::string_view, void (UIWidget::*)(const Color&)> keys = {
        {"color", &UIWidget::setColor},
        {"background", &UIWidget::setBackgroundColor},
        {"background-color", &UIWidget::setBackgroundColor},
        {"icon-color", &UIWidget::setIconColor},
        {"border-color", &UIWidget::setBorderColor},
        {"border-color-top", &UIWidget::setBorderColorTop},
        {"border-color-right", &UIWidget::setBorderColorRight},
        {"border-color-bottom", &UIWidget::setBorderColorBottom},
        {"border-color-left", &UIWidget::setBorderColorLeft},
    };
    return keys;
}

// The widget's own "rect" key is not in this table; parseBaseStyle handles it in its chain.
const std::unordered_map<std::string_view, void (UIWidget::*)(const Rect&)>& rectKeys()
{
    static const std::unordered_map<std::string_view, void (UIWidget::*)(const Rect&)> keys = {
        {"background-rect", &UIWidget::setBackgroundRect},
        {"icon-rect", &UIWidget::setIconRect},
        {"icon-clip", &UIWidget::setIconClip},
    };
    return keys;
}

// "pos" goes to the widget's own position, while the two offsets only shift what is drawn inside
// it.
const std::unordered_map<std::string_view, void (UIWidget::*)(const Point&)>& pointKeys()
{
    static const std::unordered_map<std::string_view, void (UIWidget::*)(const Point&)> keys = {
        {"pos", &UIWidget::setPosition},
        {"background-offset", &UIWidget::setBackgroundOffset},
        {"icon-offset", &UIWidget::setIconOffset},
    };
    return keys;
}

// As with the points, "size" concerns the widget itself and the other two only its background and
// icon.
const std::unordered_map<std::string_view, void (UIWidget::*)(const Size&)>& sizeKeys()
{
    static const std::unordered_map<std::string_view, void (UIWidget::*)(const Size&)> keys = {
        {"size", &UIWidget::setSize},
        {"background-size", &UIWidget::setBackgroundSize},
        {"icon-size", &UIWidget::setIconSize},
    };
    return keys;
}
}

void UIWidget::initBaseStyle()
{
    m_backgroundColor = Color::alpha;
    m_borderColor.fill(Color::black);
    m_color = Color::white;
    m_iconColor = Color::white;
    m_opacity = 1.0f;
    m_rotation = 0.0f;
    // drawIcon treats AlignNone like AlignCenter, so an icon without an alignment is centred.
    m_iconAlign = Fw::AlignNone;
    // Incrementing before use makes the first id "widget1". The counter is atomic, so widgets
    // created on different threads cannot get the same number.
    m_id = stdext::format("widget%d", ++widgetCounter);
}

// Both callbacks return true for a key they have dealt with, even when they chose to do nothing,
// and false for one they do not know. Keep that meaning when adding a branch.
void UIWidget::parseBaseStyle(const KRMLNodePtr& styleNode)
{
    // Lua fields first: "@" keys only in the first application, "&" keys in every one.
    applyStyleLines(styleNode, [&](const KRMLNodePtr& node) {
        const std::string& tag = node->tag();
        if(stdext::starts_with(tag, "@")) {
            // On later applications the key still counts as handled but the field is left alone,
            // so a function assigned by a script since then survives a restyle.
            if(!m_firstStyleApplication)
                return true;
            // luaSetField gets only a name, so it must directly follow the call that produces the
            // value. "@onClick" stores the function under "onClick".
            g_lua.loadFunction(node->value(), chunkName(styleNode, node));
            luaSetField(tag.substr(1));
        } else if(stdext::starts_with(tag, "&")) {
            // Here the value is the result of the expression, not a function, and each application
            // overwrites what the field held.
            g_lua.evaluateExpression(node->value(), chunkName(styleNode, node));
            luaSetField(tag.substr(1));
        } else
            return false;
        return true;
    });

    applyStyleLines(styleNode, [&](const KRMLNodePtr& node) {
        const std::string& tag = node->tag();
        // The tables are tried in this order and the first match wins, so a key belongs in one
        // table only. The table also decides the type the value is converted to before the setter
        // is called.
        if(const auto it = flagKeys().find(tag); it != flagKeys().end())
            (this->*it->second)(node->value<bool>());
        else if(const auto it = intKeys().find(tag); it != intKeys().end())
            (this->*it->second)(node->value<int>());
        else if(const auto it = colorKeys().find(tag); it != colorKeys().end())
            (this->*it->second)(node->value<Color>());
        else if(const auto it = rectKeys().find(tag); it != rectKeys().end())
            (this->*it->second)(node->value<Rect>());
        else if(const auto it = pointKeys().find(tag); it != pointKeys().end())
            (this->*it->second)(node->value<Point>());
        else if(const auto it = sizeKeys().find(tag); it != sizeKeys().end())
            (this->*it->second)(node->value<Size>());
        else if(tag == "rect")
            setRect(node->value<Rect>());
        else if(tag == "icon" || tag == "icon-source")
            setIcon(stdext::resolve_path(node->value(), node->source()));
        else if(tag == "icon-align")
            setIconAlign(alignmentFromStyle(node));
        else if(tag == "opacity")
            setOpacity(node->value<float>());
        else if(tag == "rotation")
            setRotation(node->value<float>());
        else if(tag == "auto-focus")
            setAutoFocusPolicy(Fw::translateAutoFocusPolicy(node->value()));
        else if(tag == "border") {
            // Exactly two pieces are needed, so a doubled space is an error here, unlike in
            // margins and padding. Nothing is set until both pieces have been converted.
            const std::vector<std::string> split = stdext::split(node->value(), " ");
            int width = 0;
            Color color;
            if(split.size() != 2 || !stdext::cast(split[0], width) || !stdext::cast(split[1], color))
                node->throwBadValue("its width followed by its colour, as in 'border: 1 #rrggbb' (a whole number, "
                                    "then #rrggbb, #rrggbbaa or a colour name)");
            // Both calls fill all four sides and so replace widths or colours set for single sides
            // before.
            setBorderWidth(width);
            setBorderColor(color);
        } else if(tag == "margin") {
            // parseEdges has checked the whole value before the first side is set, so a bad line
            // leaves all margins as they were.
            const std::array<int, 4> edges = parseEdges(node);
            setMarginTop(edges[Top]);
            setMarginRight(edges[Right]);
            setMarginBottom(edges[Bottom]);
            setMarginLeft(edges[Left]);
        } else if(tag == "padding") {
            const std::array<int, 4> edges = parseEdges(node);
            setPaddingTop(edges[Top]);
            setPaddingRight(edges[Right]);
            setPaddingBottom(edges[Bottom]);
            setPaddingLeft(edges[Left]);
        } else if(tag == "layout") {
            // The type is the value of the line itself or of its "type" line, which is then the line at fault.
            const KRMLNodePtr typeNode = node->hasValue() ? node : node->get("type");
            // A layout block without any type gives an empty string and keeps the layout the
            // widget already has.
            const std::string layoutType = typeNode ? typeNode->value() : std::string();
            if(!layoutType.empty()) {
                const UILayoutPtr layout = UILayout::createByType(layoutType, self());
                if(!layout)
                    throw KRMLException(typeNode, stdext::format("unknown layout type '%s'; the layout types are %s",
                                                                 layoutType, UILayout::typeNames()));
                setLayout(layout);
            }
            // Runs for a layout just created and for an older one alike, so a block with only
            // child lines adjusts the present layout. Without a layout the children are skipped.
            if(node->hasChildren() && m_layout)
                m_layout->applyStyle(node);
        } else if(stdext::starts_with(tag, "anchors.")) {
            // A missing parent is an error only in the first application. Later the line is passed
            // over, so a widget that has been taken out of its parent can still be restyled.
            if(!m_parent) {
                if(m_firstStyleApplication)
                    throw KRMLException(node, "cannot create anchor, there is no parent widget!");
                return true;
            }
            // Anchors are kept by the parent's layout, so the parent's type decides whether they
            // are possible, not this widget's own layout.
            const UILayoutPtr parentLayout = m_parent->getLayout();
            if(!parentLayout || !parentLayout->isUIAnchorLayout())
                throw KRMLException(node, "cannot create anchor, the parent widget doesn't use anchor layout!");

            // Drops the 8 characters of "anchors.", so "anchors.left" leaves "left".
            const std::string what = tag.substr(8);
            if(what == "fill")
                fill(node->value());
            else if(what == "centerIn")
                centerIn(node->value());
            else {
                const Fw::AnchorEdge anchoredEdge = Fw::translateAnchorEdge(what);
                const std::string anchorDescription = node->value();
                // "none" has no dot and would fail the two-piece check below, so it is handled
                // first.
                if(anchorDescription == "none") {
                    removeAnchor(anchoredEdge);
                    return true;
                }
                // "parent.top" gives the id "parent" and the edge "top". An id that itself
                // contains a dot yields more than two pieces and is refused.
                const std::vector<std::string> split = stdext::split(anchorDescription, ".");
                if(split.size() != 2)
                    throw KRMLException(node,
                                        stdext::format("invalid anchor description '%s' of key '%s': expected "
                                                       "a widget id, a dot and an edge, as in parent.top, or none",
                                                       anchorDescription, tag));
                // AnchorNone stands for an unknown word on either side of the line. Both edges are
                // checked before addAnchor, so a bad line adds no anchor.
                const Fw::AnchorEdge hookedEdge = Fw::translateAnchorEdge(split[1]);
                if(anchoredEdge == Fw::AnchorNone)
                    throw KRMLException(node, stdext::format("invalid anchor edge '%s' in key '%s'; the edges are %s",
                                                             what, tag, Fw::anchorEdgeWords()));
                if(hookedEdge == Fw::AnchorNone)
                    throw KRMLException(node,
                                        stdext::format("invalid anchor target edge '%s' in '%s'; the edges are %s",
                                                       split[1], anchorDescription, Fw::anchorEdgeWords()));
                addAnchor(anchoredEdge, split[0], hookedEdge);
            }
        } else
            return false;
        return true;
    });
}

void UIWidget::setIcon(const std::string& iconFile)
{
    // The stored path is the one before the skin is applied; only the texture below is looked up
    // through the skin. An empty path removes the icon.
    m_iconPath = iconFile.empty() ? std::string() : g_resources.resolvePath(iconFile);
    if(m_iconPath.empty()) {
        m_icon.reset();
        return;
    }
    m_icon = g_textures.getTexture(g_ui.resolveSkinImage(m_iconPath, getEffectiveSkin()), false, MaxIconPixels);
    // The whole icon becomes the clip only when no valid clip is set. One given before the icon,
    // or left from an earlier icon, is kept.
    if(m_icon && !m_iconClipRect.isValid())
        m_iconClipRect = Rect(0, 0, m_icon->getWidth(), m_icon->getHeight());
}

// Stores the clip as given and only warns; drawIcon does the cutting. For a 32x32 icon, a clip at
// 16 16 of size 32 32 warns because only 16x16 of it lies inside. Before an icon is loaded there
// is nothing to compare with, so no warning comes.
void UIWidget::setIconClip(const Rect& rect)
{
    m_iconClipRect = rect;
    if(m_icon && rect.isValid() && rect.intersection(Rect(0, 0, m_icon->getWidth(), m_icon->getHeight())) != rect)
        g_logger.warning(stdext::format("widget '%s': icon clip %d %d %d %d cut to the %dx%d icon", m_id, rect.x(),
                                        rect.y(), rect.width(), rect.height(), m_icon->getWidth(),
                                        m_icon->getHeight()));
}

void UIWidget::setOpacity(float opacity)
{
    // Values outside the range are pulled to its ends: 1.5 becomes 1 and -0.2 becomes 0.
    m_opacity = std::clamp(opacity, 0.0f, 1.0f);
}

// The right edge stays, so order matters. Starting from left 0, x 4 then width 10 gives columns 4
// to 13, but width 10 then x 4 gives 4 to 9.
void UIWidget::setBackgroundOffsetX(int x)
{
    m_backgroundRect = withLeft(m_backgroundRect, x);
}

// Changes the height in the same way, so set the height after this.
void UIWidget::setBackgroundOffsetY(int y)
{
    m_backgroundRect = withTop(m_backgroundRect, y);
}

// Moves both axes and keeps the size, so it can come before or after the size.
void UIWidget::setBackgroundOffset(const Point& pos)
{
    m_backgroundRect = movedTo(m_backgroundRect, pos);
}

void UIWidget::setBackgroundWidth(int width)
{
    m_backgroundRect = withWidth(m_backgroundRect, width);
}

void UIWidget::setBackgroundHeight(int height)
{
    m_backgroundRect = withHeight(m_backgroundRect, height);
}

// Keeps the top left corner, so an offset already set stays in force.
void UIWidget::setBackgroundSize(const Size& size)
{
    m_backgroundRect = Rect(m_backgroundRect.topLeft(), size);
}

// drawIcon uses m_iconRect only when it is valid as a whole; until then the icon keeps the size of
// its clip and follows its alignment.
void UIWidget::setIconWidth(int width)
{
    m_iconRect = withWidth(m_iconRect, width);
}

void UIWidget::setIconHeight(int height)
{
    m_iconRect = withHeight(m_iconRect, height);
}

void UIWidget::setIconSize(const Size& size)
{
    m_iconRect = Rect(m_iconRect.topLeft(), size);
}

// Replaces the widths of all four sides, then lays out this widget again.
void UIWidget::setBorderWidth(int width)
{
    m_borderWidth.fill(width);
    updateLayout();
}

void UIWidget::setBorderColor(const Color& color)
{
    m_borderColor.fill(color);
    updateLayout();
}

// A margin is space outside the widget, so it is the parent's layout that has to place it again.
void UIWidget::setMargin(int margin)
{
    m_margin.fill(margin);
    updateParentLayout();
}

// Leaves top and bottom untouched; both sides are stored before the single layout update.
void UIWidget::setMarginHorizontal(int margin)
{
    m_margin[Right] = m_margin[Left] = margin;
    updateParentLayout();
}

void UIWidget::setMarginVertical(int margin)
{
    m_margin[Top] = m_margin[Bottom] = margin;
    updateParentLayout();
}

// Each single-side setter starts its own update of the parent's layout, so setMargin is cheaper
// when all sides are equal.
void UIWidget::setMarginTop(int margin)
{
    m_margin[Top] = margin;
    updateParentLayout();
}

void UIWidget::setMarginRight(int margin)
{
    m_margin[Right] = margin;
    updateParentLayout();
}

void UIWidget::setMarginBottom(int margin)
{
    m_margin[Bottom] = margin;
    updateParentLayout();
}

void UIWidget::setMarginLeft(int margin)
{
    m_margin[Left] = margin;
    updateParentLayout();
}

// Padding is space inside the widget, so its own layout is updated rather than the parent's.
void UIWidget::setPadding(int padding)
{
    m_padding.fill(padding);
    updateLayout();
}

void UIWidget::setPaddingHorizontal(int padding)
{
    m_padding[Right] = m_padding[Left] = padding;
    updateLayout();
}

// Stores both sides first, so the layout never runs with only one of them changed.
void UIWidget::setPaddingVertical(int padding)
{
    m_padding[Top] = m_padding[Bottom] = padding;
    updateLayout();
}

// The padding setters also matter for drawing: a clipping widget cuts its children to
// getPaddingRect.
void UIWidget::setPaddingTop(int padding)
{
    m_padding[Top] = padding;
    updateLayout();
}

void UIWidget::setPaddingRight(int padding)
{
    m_padding[Right] = padding;
    updateLayout();
}

void UIWidget::setPaddingBottom(int padding)
{
    m_padding[Bottom] = padding;
    updateLayout();
}

void UIWidget::setPaddingLeft(int padding)
{
    m_padding[Left] = padding;
    updateLayout();
}
