/*
 * Names the sound classes without defining them, so headers can refer to each other without
 * include cycles. Code that uses a class's members still needs its own header. SoundManager gets
 * no pointer alias.
 */
#pragma once

#include <framework/util/stdext/shared_object.h>

class CombinedSoundSource;
class OggSoundFile;
class SoundBuffer;
class SoundChannel;
class SoundFile;
class SoundManager;
class SoundSource;
class StreamSoundSource;

using CombinedSoundSourcePtr = stdext::shared_object_ptr<CombinedSoundSource>;
using OggSoundFilePtr = stdext::shared_object_ptr<OggSoundFile>;
using SoundBufferPtr = stdext::shared_object_ptr<SoundBuffer>;
using SoundChannelPtr = stdext::shared_object_ptr<SoundChannel>;
using SoundFilePtr = stdext::shared_object_ptr<SoundFile>;
using SoundSourcePtr = stdext::shared_object_ptr<SoundSource>;
using StreamSoundSourcePtr = stdext::shared_object_ptr<StreamSoundSource>;
