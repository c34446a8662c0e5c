/*
 * Loads or stores a file in one piece. A write reaches the target's name only by renaming a fully
 * flushed file, so a failure before that leaves the previous content in place.
 */
#include "patchfiles.h"
#include "patcherror.h"

#include <fstream>

std::vector<uint8_t> readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if(!in || ec)
        throw PatchError("cannot open " + path.string());
    std::vector<uint8_t> data(size);
    // The file may change after its size was taken: if it shrank the read fails, and if it grew
    // peek still finds a byte.
    if(!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size)) || in.peek() != EOF)
        throw PatchError("cannot read " + path.string());
    return data;
}

void writeWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& data)
{
    std::filesystem::path temporary = path;
    temporary += ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Flushing before the rename brings out write errors that would otherwise stay hidden in
        // the stream's buffer.
        if(out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size())) && out.flush()) {
            out.close();
            std::error_code ec;
            std::filesystem::rename(temporary, path, ec);
            if(!ec)
                return;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw PatchError("cannot write " + path.string());
}
