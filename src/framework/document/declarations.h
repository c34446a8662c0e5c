/*
 * Forward-declares the markup classes and names their shared pointers, so headers can refer to
 * nodes without including them.
 */
#pragma once

#include <framework/util/stdext/shared_object.h>

#include <vector>

class KRMLNode;
class KRMLDocument;
class KRMLParser;
class KRMLEmitter;
class KRMLException;

using KRMLNodePtr = stdext::shared_object_ptr<KRMLNode>;
using KRMLDocumentPtr = stdext::shared_object_ptr<KRMLDocument>;
using KRMLNodeList = std::vector<KRMLNodePtr>;
