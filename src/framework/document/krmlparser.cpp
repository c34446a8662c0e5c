#include <framework/document/krmlparser.h>

#include <framework/document/krmldocument.h>
#include <framework/util/stdext/string.h>

#include <boost/tokenizer.hpp>

#include <algorithm>
#include <utility>

KRMLParser::KRMLParser(const KRMLDocumentPtr& document, std::istream& in)
    : m_document(document), m_currentParent(document), m_in(in)
{
}

void KRMLParser::parse()
{
    // Peeking also turns an empty stream into one at its end.
    if(!m_in.good() || m_in.peek() == std::istream::traits_type::eof())
        throw KRMLException(m_document, "cannot read from input stream");
    std::string line;
    while(getNextLine(line))
        parseLine(std::move(line));
}

// Lines end at "\n" only; a "\r" before it goes with the trimming. A stream that ends right after a "\n" has
// no further, empty line.
bool KRMLParser::getNextLine(std::string& line)
{
    if(m_heldLine) {
        line = std::move(*m_heldLine);
        m_heldLine.reset();
    } else if(!std::getline(m_in, line))
        return false;
    ++m_currentLine;
    return true;
}

void KRMLParser::holdBack(std::string line)
{
    m_heldLine = std::move(line);
    --m_currentLine;
}

int KRMLParser::getLineDepth(const std::string& line, bool multilining) const
{
    const std::size_t spaces = std::min(line.find_first_not_of(' '), line.size());
    const int depth = static_cast<int>(spaces / 2);
    // Lines of a multiline value may hold anything after the block's indentation.
    if(multilining && depth > m_currentDepth)
        return depth;
    if(spaces < line.size() && line[spaces] == '\t')
        fail("indentation with tabs are not allowed", m_currentLine);
    if(spaces % 2 != 0)
        fail("must indent every 2 spaces", m_currentLine);
    return depth;
}

void KRMLParser::parseLine(std::string line)
{
    const int depth = getLineDepth(line, false);
    stdext::trim(line);
    if(line.empty() || line.starts_with("//"))
        return;

    if(depth == m_currentDepth + 1) {
        if(!m_previousNode)
            fail("indented line with no node to nest under", m_currentLine);
        m_currentParent = m_previousNode;
    } else if(depth > m_currentDepth + 1)
        fail("invalid indentation depth, are you indenting correctly?", m_currentLine);
    else {
        for(int level = depth; level < m_currentDepth; ++level)
            m_currentParent = m_parentMap.at(m_currentParent);
    }
    m_currentDepth = depth;
    parseNode(line);
}

void KRMLParser::parseNode(const std::string& text)
{
    const int nodeLine = m_currentLine;
    const std::size_t colon = text.find(':');
    std::string tag;
    std::string value;
    if(text.starts_with('-'))
        value = text.substr(1);
    else if(colon == std::string::npos)
        tag = text;
    else {
        tag = text.substr(0, colon);
        value = text.substr(colon + 1);
    }
    stdext::trim(tag);
    stdext::trim(value);
    if(value == "|" || value == "|-" || value == "|+")
        value = readBlock(value);

    const KRMLNodePtr node = KRMLNode::create(tag, colon != std::string::npos);
    node->setSource(m_document->source() + ":" + std::to_string(nodeLine));
    if(value == "~")
        node->setNull(true);
    else if(value.starts_with('[') && value.ends_with(']'))
        readInlineList(node, value, nodeLine);
    else
        node->setValue(value);

    m_currentParent->addChild(node);
    m_parentMap[node] = m_currentParent;
    m_previousNode = node;
}

// The lines indented deeper than the node form its value, without the block's indentation; blank lines count
// as empty lines of the value, and the first other line ends the block.
std::string KRMLParser::readBlock(const std::string& marker)
{
    std::string text;
    std::string line;
    while(getNextLine(line)) {
        if(getLineDepth(line, true) > m_currentDepth) {
            text += line.substr(2 * (m_currentDepth + 1));
            text += '\n';
            continue;
        }
        std::string trimmed = line;
        stdext::trim(trimmed);
        if(!trimmed.empty()) {
            holdBack(std::move(line));
            break;
        }
        text += '\n';
    }

    // "|" ends the text with exactly one newline, "|-" with none, "|+" keeps them all.
    if(marker != "|+") {
        text.erase(text.find_last_not_of('\n') + 1);
        if(marker == "|")
            text += '\n';
    }
    return text;
}

// [a, "b,c", x\ny]: items split at commas outside double quotes, with \\, \" and \n escapes; each item is
// trimmed and becomes a tagless child.
void KRMLParser::readInlineList(const KRMLNodePtr& node, const std::string& value, int line) const
{
    using Separator = boost::escaped_list_separator<char>;
    const std::string items = value.substr(1, value.size() - 2);
    try {
        for(std::string item : boost::tokenizer<Separator>(items, Separator('\\', ',', '"'))) {
            stdext::trim(item);
            node->writeIn(item);
        }
    } catch(const boost::escaped_list_error& e) {
        fail(std::string("invalid inline list: ") + e.what(), line);
    }
}

void KRMLParser::fail(const std::string& error, int line) const
{
    throw KRMLException(m_document, error, line);
}
