#include <framework/document/krmldocument.h>

#include <framework/document/krmlemitter.h>
#include <framework/document/krmlparser.h>

KRMLDocumentPtr KRMLDocument::create()
{
    const KRMLDocumentPtr document(new KRMLDocument);
    document->setTag("doc");
    return document;
}

KRMLDocumentPtr KRMLDocument::parse(std::istream& in, const std::string& source)
{
    const KRMLDocumentPtr document(new KRMLDocument);
    document->setSource(source);
    KRMLParser parser(document, in);
    parser.parse();
    return document;
}

std::string KRMLDocument::emit() const
{
    return KRMLEmitter::emitNode(self(), -1) + "\n";
}
