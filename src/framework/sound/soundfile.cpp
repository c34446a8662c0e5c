/*
 * Opens sound resources and picks their decoder by content, not by file name. loadSoundFile caches
 * the stream and leaves the rest to loadSoundStream, which recognises Ogg by its first four bytes.
 */
#include <framework/sound/soundfile.h>

#include <framework/core/resourcemanager.h>
#include <framework/sound/oggsoundfile.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <AL/al.h>

#include <cstring>

SoundFilePtr SoundFile::loadSoundFile(const std::string& name)
{
    FileStreamPtr file = g_resources.openFile(name);
    if(!file)
        throw stdext::exception(stdext::format("unable to open %s", name));
    file->cache();
    return loadSoundStream(file);
}

SoundFilePtr SoundFile::loadSoundStream(const FileStreamPtr& file)
{
    // A file shorter than the magic cannot be any known format.
    char magic[4] = {};
    const bool hasMagic = file->read(magic, 4, 1) == 1;
    // The decoder must see the stream from its start, including the four bytes just read.
    file->seek(0);
    if(!hasMagic || std::memcmp(magic, "OggS", 4) != 0)
        throw stdext::exception(stdext::format("unknown sound file format %s", file->name()));

    OggSoundFilePtr oggFile(new OggSoundFile(file));
    if(!oggFile->prepareOgg())
        return nullptr;
    return oggFile;
}

int SoundFile::getSampleFormat() const
{
    // Core OpenAL formats cover mono and stereo at 8 or 16 bits; a six-channel file therefore ends
    // in AL_UNDETERMINED, which SoundBuffer::fillBuffer rejects.
    if(m_channels == 2 && m_bitsPerSample == 16)
        return AL_FORMAT_STEREO16;
    if(m_channels == 2 && m_bitsPerSample == 8)
        return AL_FORMAT_STEREO8;
    if(m_channels == 1 && m_bitsPerSample == 16)
        return AL_FORMAT_MONO16;
    if(m_channels == 1 && m_bitsPerSample == 8)
        return AL_FORMAT_MONO8;
    return AL_UNDETERMINED;
}
