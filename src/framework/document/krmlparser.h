#pragma once

#include <framework/document/declarations.h>

#include <istream>
#include <optional>
#include <string>
#include <unordered_map>

// Reads markup text into a document, one line at a time. Lives for one KRMLDocument::parse call.
class KRMLParser {
public:
    KRMLParser(const KRMLDocumentPtr& document, std::istream& in);

    // Fills the document from the whole stream, or throws KRMLException with the line at fault.
    void parse();

private:
    bool getNextLine(std::string& line);
    // The next getNextLine returns this line again, under the same number.
    void holdBack(std::string line);
    int getLineDepth(const std::string& line, bool multilining) const;
    void parseLine(std::string line);
    void parseNode(const std::string& text);
    std::string readBlock(const std::string& marker);
    void readInlineList(const KRMLNodePtr& node, const std::string& value, int line) const;
    [[noreturn]] void fail(const std::string& error, int line) const;

    int m_currentDepth = 0;
    int m_currentLine = 0;
    KRMLDocumentPtr m_document;
    KRMLNodePtr m_currentParent;
    // Nodes do not know their parent; this is how a dedent climbs back up.
    std::unordered_map<KRMLNodePtr, KRMLNodePtr> m_parentMap;
    KRMLNodePtr m_previousNode;
    std::istream& m_in;
    std::optional<std::string> m_heldLine;
};
