#pragma once

#include <framework/document/declarations.h>
#include <framework/util/stdext/exception.h>

#include <string>

// The one error of the markup format. Its text names the file (and line) at fault, so whoever catches it can
// log it as it stands.
class KRMLException : public stdext::exception {
public:
    // "KRML error in '<node source>': <error>"; the source part is left out for nodes built in code.
    KRMLException(const KRMLNodePtr& node, const std::string& error);
    // "KRML error in '<document source>' at line <line>: <error>"; the line is shown only when it is 0 or
    // more, and neither appears when the document has no source.
    KRMLException(const KRMLDocumentPtr& document, const std::string& error, int line = -1);
};
