/*
 * Composes the whole error text in the constructor; a null node or document, or one with an empty
 * source, only loses the location part.
 */
#include <framework/document/krmlexception.h>

#include <framework/document/krmldocument.h>

KRMLException::KRMLException(const KRMLNodePtr& node, const std::string& error)
{
    m_what = "KRML error";
    // A parsed node's source already ends in its line, as in "style.txt:12", so none is added
    // here.
    if(node && !node->source().empty())
        m_what += " in '" + node->source() + "'";
    m_what += ": " + error;
}

KRMLException::KRMLException(const KRMLDocumentPtr& document, const std::string& error, int line)
{
    m_what = "KRML error";
    if(document && !document->source().empty()) {
        m_what += " in '" + document->source() + "'";
        if(line >= 0)
            m_what += " at line " + std::to_string(line);
    }
    m_what += ": " + error;
}
