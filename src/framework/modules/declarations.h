/*
 * Forward-declares the module classes and names the shared pointer to a module.
 */
#pragma once

#include <framework/util/stdext/shared_object.h>

class Module;
class ModuleManager;

using ModulePtr = stdext::shared_object_ptr<Module>;
