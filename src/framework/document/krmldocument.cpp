/*
 * Creates documents, empty or from text, and writes them back. The file overload of parse resolves
 * and reads the file, then hands the stream to the other overload, where a KRMLParser fills the
 * tree.
 */
#include <framework/document/krmldocument.h>

#include <framework/document/krmlemitter.h>
#include <framework/document/krmlparser.h>

#include <framework/core/resourcemanager.h>

#include <sstream>

KRMLDocumentPtr KRMLDocument::create()
{
    const KRMLDocumentPtr document(new KRMLDocument);
    document->setTag("doc");
    return document;
}

KRMLDocumentPtr KRMLDocument::parse(std::istream& in, const std::string& source)
{
    const KRMLDocumentPtr document(new KRMLDocument);
    // Must come before parsing: the parser copies the source into each node it makes and quotes it
    // in its errors.
    document->setSource(source);
    KRMLParser parser(document, in);
    parser.parse();
    return document;
}

KRMLDocumentPtr KRMLDocument::parse(const std::string& fileName, bool decrypt)
{
    const std::string source = g_resources.resolvePath(fileName);
    std::stringstream in;
    g_resources.readFileStream(source, in, decrypt, false);
    return parse(in, source);
}

bool KRMLDocument::save(const std::string& fileName)
{
    setSource(fileName);
    return g_resources.writeFileContents(fileName, emit());
}

std::string KRMLDocument::emit() const
{
    return KRMLEmitter::emitNode(self(), -1) + "\n";
}
