#include <framework/lua/luavaluecasts.h>

#include <framework/document/krmlnode.h>
#include <framework/lua/luaerrorlog.h>
#include <framework/lua/luaobject.h>
#include <framework/util/stdext/cast.h>
#include <framework/util/stdext/format.h>

#include <cstdlib>

namespace luavaluecasts_detail {

void reportCallbackFailure(const std::string& error)
{
    g_luaErrorLog.report(stdext::format("lua function callback failed: %s", error));
}

}

namespace {

using luavaluecasts_detail::absoluteIndex;

int fieldInteger(const char* key, int table)
{
    g_lua.getField(key, table);
    return g_lua.popInteger();
}

void setIntegerField(const char* key, int value)
{
    g_lua.pushInteger(value);
    g_lua.setField(key, -2);
}

// The string and number forms of the geometry and colour types are their text forms. A number is read from a
// copy, so that a failed read still reports the value as the number it is.
template <typename T> bool castText(int index, T& out)
{
    g_lua.pushValue(index);
    return stdext::cast<std::string, T>(g_lua.popString(), out);
}

// A markup value as the scalar it reads as: a boolean, an integer (digits with an optional leading minus), a
// number (the same with exactly one inner point) or the text as written.
void pushScalar(const std::string& text)
{
    if(text == "true" || text == "false") {
        g_lua.pushBoolean(text == "true");
        return;
    }
    bool digitsOnly = true;
    int points = 0;
    for(std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if(c == '.')
            ++points;
        else if(c == '-' ? i != 0 : (c < '0' || c > '9'))
            digitsOnly = false;
    }
    if(digitsOnly && points == 0)
        g_lua.pushNumber(static_cast<double>(std::strtol(text.c_str(), nullptr, 10)));
    else if(digitsOnly && points == 1 && text.front() != '.' && text.back() != '.')
        g_lua.pushNumber(std::strtod(text.c_str(), nullptr));
    else
        g_lua.pushString(text);
}

// Fills the table on top with the node's children. Top level: a nil value still takes its array slot, and
// only a tagged unique child goes under its tag. Below it: a nil value takes no slot, and every unique child
// goes under its tag. Returns whether any child gave a value.
bool pushChildren(const KRMLNodePtr& node, bool topLevel)
{
    bool anyValue = false;
    int arrayKey = 1;
    for(const KRMLNodePtr& child : node->children()) {
        const bool keyed = child->isUnique() && (!topLevel || child->hasTag());
        if(keyed && !topLevel)
            g_lua.pushString(child->tag());
        push_krml_subnode_luavalue(child);
        if(g_lua.isNil(-1) && !topLevel) {
            g_lua.pop(keyed ? 2 : 1);
            continue;
        }
        anyValue = anyValue || !g_lua.isNil(-1);
        if(keyed && topLevel)
            g_lua.setField(child->tag(), -2);
        else if(keyed)
            g_lua.rawSet(-3);
        else
            g_lua.rawSeti(arrayKey++, -2);
    }
    return anyValue;
}

// The text of a key during a traversal, read from a copy so that number keys stay numbers for next.
std::string keyText(int keyIndex)
{
    if(!g_lua.isString(keyIndex))
        return {};
    g_lua.pushValue(keyIndex);
    return g_lua.popString();
}

}

int push_luavalue(const char* cstr)
{
    if(cstr)
        g_lua.pushCString(cstr);
    else
        g_lua.pushNil();
    return 1;
}

int push_luavalue(const std::string& str)
{
    g_lua.pushString(str);
    return 1;
}

bool luavalue_cast(int index, std::string& str)
{
    str = g_lua.toString(index);
    return true;
}

int push_luavalue(const LuaCppFunction& func)
{
    g_lua.pushCppFunction(func);
    return 1;
}

int push_luavalue(const Color& color)
{
    g_lua.newTable();
    setIntegerField("r", color.r());
    setIntegerField("g", color.g());
    setIntegerField("b", color.b());
    setIntegerField("a", color.a());
    return 1;
}

bool luavalue_cast(int index, Color& color)
{
    if(g_lua.isTable(index)) {
        const int table = absoluteIndex(index);
        const auto byte = [table](const char* key) { return fieldInteger(key, table) & 0xff; };
        const int r = byte("r");
        const int g = byte("g");
        const int b = byte("b");
        const int a = byte("a");
        color = Color(r, g, b, a);
        return true;
    }
    if(g_lua.isString(index))
        return castText(index, color);
    if(g_lua.isNil(index)) {
        color = Color::white;
        return true;
    }
    return false;
}

int push_luavalue(const Rect& rect)
{
    g_lua.newTable();
    setIntegerField("x", rect.x());
    setIntegerField("y", rect.y());
    setIntegerField("width", rect.width());
    setIntegerField("height", rect.height());
    return 1;
}

bool luavalue_cast(int index, Rect& rect)
{
    if(g_lua.isTable(index)) {
        const int table = absoluteIndex(index);
        const int x = fieldInteger("x", table);
        const int y = fieldInteger("y", table);
        const int width = fieldInteger("width", table);
        const int height = fieldInteger("height", table);
        rect = Rect(x, y, width, height);
        return true;
    }
    if(g_lua.isString(index))
        return castText(index, rect);
    if(g_lua.isNil(index)) {
        rect = Rect();
        return true;
    }
    return false;
}

int push_luavalue(const Point& point)
{
    g_lua.newTable();
    setIntegerField("x", point.x);
    setIntegerField("y", point.y);
    return 1;
}

bool luavalue_cast(int index, Point& point)
{
    if(g_lua.isTable(index)) {
        const int table = absoluteIndex(index);
        const int x = fieldInteger("x", table);
        const int y = fieldInteger("y", table);
        point = Point(x, y);
        return true;
    }
    if(g_lua.isString(index))
        return castText(index, point);
    if(g_lua.isNil(index)) {
        point = Point();
        return true;
    }
    return false;
}

int push_luavalue(const Size& size)
{
    g_lua.newTable();
    setIntegerField("width", size.width());
    setIntegerField("height", size.height());
    return 1;
}

bool luavalue_cast(int index, Size& size)
{
    if(g_lua.isTable(index)) {
        const int table = absoluteIndex(index);
        const int width = fieldInteger("width", table);
        const int height = fieldInteger("height", table);
        size = Size(width, height);
        return true;
    }
    if(g_lua.isString(index))
        return castText(index, size);
    if(g_lua.isNil(index)) {
        size = Size(-1, -1);
        return true;
    }
    return false;
}

bool luavalue_cast(int index, LuaObjectPtr& object)
{
    object = g_lua.toObject(index);
    if(object)
        return true;
    // Only userdata the binder made carry objects: a light or foreign userdata is a value of the wrong type.
    // An object userdata already collected (reachable only from another finalizer) reads as empty, like nil.
    return g_lua.isNil(index) || g_lua.isObject(index);
}

int push_luavalue(const KRMLNodePtr& node)
{
    if(!node) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.newTable();
    pushChildren(node, true);
    return 1;
}

int push_krml_subnode_luavalue(const KRMLNodePtr& node)
{
    if(node->hasValue())
        pushScalar(node->rawValue());
    else if(node->hasChildren()) {
        g_lua.newTable();
        if(!pushChildren(node, false)) {
            g_lua.pop(1);
            g_lua.pushNil();
        }
    } else
        g_lua.pushNil();
    return 1;
}

bool luavalue_cast(int index, KRMLNodePtr& node)
{
    node = KRMLNode::create(std::string(), true);
    if(!g_lua.isTable(index))
        return false;
    const int table = absoluteIndex(index);
    g_lua.pushNil();
    while(g_lua.next(table)) {
        const std::string key = keyText(-2);
        if(g_lua.isTable(-1)) {
            KRMLNodePtr child;
            luavalue_cast(-1, child);
            if(key.empty())
                child->setUnique(false);
            else
                child->setTag(key);
            node->addChild(child);
        } else {
            const std::string text =
                g_lua.isBoolean(-1) ? (g_lua.toBoolean(-1) ? "true" : "false") : g_lua.toString(-1);
            if(key.empty())
                node->writeIn(text);
            else
                node->addChild(KRMLNode::create(key, text));
        }
        g_lua.pop(1);
    }
    return true;
}

int push_luavalue(const std::map<std::string, std::string>& map)
{
    g_lua.newTable();
    for(const auto& [key, value] : map) {
        g_lua.pushString(key);
        g_lua.pushString(value);
        g_lua.rawSet(-3);
    }
    return 1;
}

bool luavalue_cast(int index, std::map<std::string, std::string>& map)
{
    if(!g_lua.isTable(index))
        return false;
    const int table = absoluteIndex(index);
    g_lua.pushNil();
    while(g_lua.next(table)) {
        std::string value;
        luavalue_cast(-1, value);
        map[keyText(-2)] = value;
        g_lua.pop(1);
    }
    return true;
}
