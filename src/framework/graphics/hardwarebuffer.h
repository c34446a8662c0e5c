#pragma once

// Stands for a GPU copy of a coordinate buffer's arrays. The painter always draws from the arrays in main
// memory, so the object only records that a cache was asked for.
class HardwareBuffer {
public:
    enum UsagePattern {
        StaticDraw = 0,
        StreamDraw = 1,
        DynamicDraw = 2,
    };
};
