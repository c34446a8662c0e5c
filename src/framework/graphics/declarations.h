#pragma once

#include <framework/util/stdext/shared_object.h>

class Image;

using ImagePtr = stdext::shared_object_ptr<Image>;
