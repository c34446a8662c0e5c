/*
 * Forward-declares the network classes and gives each a shared_object_ptr alias, so that a header
 * can name or hold them without including their definitions.
 */
#pragma once

#include <framework/util/stdext/shared_object.h>

class Connection;
class InputMessage;
class OutputMessage;
class Protocol;
class ProtocolHttp;
class Server;

using ConnectionPtr = stdext::shared_object_ptr<Connection>;
using InputMessagePtr = stdext::shared_object_ptr<InputMessage>;
using OutputMessagePtr = stdext::shared_object_ptr<OutputMessage>;
using ProtocolPtr = stdext::shared_object_ptr<Protocol>;
using ProtocolHttpPtr = stdext::shared_object_ptr<ProtocolHttp>;
using ServerPtr = stdext::shared_object_ptr<Server>;
