#include <framework/document/krmlemitter.h>

#include <framework/document/krmlnode.h>
#include <framework/document/krmltext.h>

#include <sstream>

namespace {

// A block only reads back as the same text when nothing is nested below it (child lines would be taken into
// the block) and when the collected text is not itself read as an inline list or a quoted value.
bool fitsBlock(const KRMLNodePtr& node, const std::string& text)
{
    const bool bracketed = text.front() == '[' && text.back() == ']';
    const bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
    return node->size() == 0 && !bracketed && !quoted;
}

// "|-" keeps no final newline, "|" exactly one, "|+" every one of them.
const char* blockMarker(const std::string& text)
{
    if(!text.ends_with('\n'))
        return "|-";
    if(text.ends_with("\n\n"))
        return "|+";
    return "|";
}

void writeBlock(std::ostream& out, const std::string& text, int depth)
{
    out << blockMarker(text);
    const std::string indent(2 * (depth + 1), ' ');
    // A final newline ends the last line rather than starting another one.
    std::size_t begin = 0;
    while(begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if(end == std::string::npos)
            end = text.size();
        out << '\n' << indent << text.substr(begin, end - begin);
        begin = end + 1;
    }
}

void writeValue(std::ostream& out, const KRMLNodePtr& node, const std::string& text, int depth)
{
    out << ' ';
    const bool multiline = text.find('\n') != std::string::npos;
    if(multiline && fitsBlock(node, text))
        writeBlock(out, text, depth);
    else if(multiline || krmltext::needsQuotes(text))
        out << krmltext::quote(text);
    else
        out << text;
}

void writeNode(std::ostream& out, const KRMLNodePtr& node, int depth)
{
    if(depth >= 0) {
        const std::string text = node->value<std::string>();
        out << std::string(2 * depth, ' ');
        if(node->hasTag()) {
            out << node->tag();
            // A bare tag reads back as a node that is not unique; the colon makes it unique.
            if(!text.empty() || node->isUnique() || node->isNull())
                out << ':';
        } else
            out << '-';
        if(node->isNull())
            out << " ~";
        else if(!text.empty())
            writeValue(out, node, text, depth);
    }
    if(node->size() > 0) {
        if(depth >= 0)
            out << '\n';
        for(int i = 0; i < node->size(); ++i) {
            if(i > 0)
                out << '\n';
            writeNode(out, node->getIndex(i), depth + 1);
        }
    }
}

}

std::string KRMLEmitter::emitNode(const KRMLNodePtr& node, int depth)
{
    std::ostringstream out;
    writeNode(out, node, depth);
    return out.str();
}
