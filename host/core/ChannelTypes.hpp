#pragma once

#include <cstdint>

// Channel type codes: 2 uint16, 3 int32, 4 float32, 5 int16, 6 uint8,
// 7 complex int16 packed in an int32 (in-phase in the low half),
// 8 uint32, 9 complex float32 pair.

enum ChannelTypeCode : int32_t {
    kChanUInt16 = 2,
    kChanInt32 = 3,
    kChanFloat32 = 4,
    kChanInt16 = 5,
    kChanUInt8 = 6,
    kChanComplexInt16 = 7,
    kChanUInt32 = 8,
    kChanComplexFloat32 = 9,
};
