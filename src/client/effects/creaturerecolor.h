#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The pure recolouring algorithms of creature outfits: the colour analysis that sorts an outfit's pixels into
// groups, the compilation of picked group colours into a source-to-target colour map, the colour texts, and the
// pixel operations the texture builder bakes with. Colours are words 0x00RRGGBB; images are RGBA byte vectors.
// Nothing here keeps state: every function may run on any thread at once.
class CreatureRecolor {
public:
    CreatureRecolor() = delete;

    struct ColorCount {
        std::uint32_t color = 0;
        std::uint64_t pixelCount = 0;
    };

    struct Group {
        std::string id;
        std::uint32_t color = 0;
        std::uint64_t pixelCount = 0;
        // For a merged group, the most frames any one of its classes was seen in.
        std::uint64_t spriteHits = 0;
        double avgS = 0;
        double avgV = 0;
        // The 160 most frequent colours at most.
        std::vector<ColorCount> colors;
        std::vector<std::string> keys;
    };

    struct Analysis {
        int detail = 0;
        std::vector<Group> groups;
        // Class key → index in groups.
        std::map<std::string, std::uint64_t> keyGroups;
        // Every distinct counted colour, ascending.
        std::vector<std::uint32_t> palette;
        std::string fingerprint;
    };

    // Ramp colours for luminance 0, 64, 128, 192 and 255, and how far a pixel moves towards them (0..255).
    struct LuminanceRamp {
        std::array<std::uint32_t, 5> colors{};
        std::uint8_t strength = 0;
    };

    using ColorMap = std::map<std::uint32_t, std::uint32_t>;

    // A colour map laid out for the lookups of a bake: open addressing in a power-of-two table of at least
    // four times the entries, so a lookup mostly touches one slot, a miss as often as a hit. The sources are
    // kept apart from the targets, so the probes walk a compact array.
    class ColorTable {
    public:
        ColorTable() = default;
        explicit ColorTable(const ColorMap& map);
        // Whether the colour is a source; target receives its target.
        bool find(std::uint32_t color, std::uint32_t& target) const
        {
            if(m_sources.empty() || color > 0xFFFFFFu)
                return false;
            const std::uint32_t key = color + 1;
            for(std::size_t slot = slotOf(color);; slot = (slot + 1) & m_mask) {
                const std::uint32_t source = m_sources[slot];
                if(source == key) {
                    target = m_targets[slot];
                    return true;
                }
                if(source == 0)
                    return false;
            }
        }

    private:
        std::size_t slotOf(std::uint32_t color) const { return static_cast<std::size_t>(color * 0x9E3779B1u) & m_mask; }

        // Source + 1 (colours have 24 bits); 0 marks a free slot.
        std::vector<std::uint32_t> m_sources;
        std::vector<std::uint32_t> m_targets;
        std::size_t m_mask = 0;
    };

    // Detail 0 is the default 3; the rest is clamped to 1..5.
    static int clampDetail(int detail);
    static Analysis analyze(const std::vector<std::vector<std::uint8_t>>& frames, int detail);

    // groupColors: group id → colour text; colorOverrides: source colour text → target colour text. Text that
    // does not parse is ignored or falls back to the group's own colour. Unchanged colours are left out.
    static ColorMap compile(const Analysis& analysis, const std::map<std::string, std::string>& groupColors,
                            const std::map<std::string, std::string>& colorOverrides);

    // Six hexadecimal digits, a leading '#' allowed, white space around trimmed; fallback otherwise.
    static std::uint32_t parseHexColor(const std::string& text, std::uint32_t fallback);
    // "#" and six lower-case digits of the low 24 bits.
    static std::string colorToHex(std::uint32_t color);

    // Each returns whether a pixel changed; alpha never changes, and pixels too transparent or too dark (the
    // outline) are never touched.
    static bool apply(std::vector<std::uint8_t>& pixels, const ColorMap& map);
    static bool applyRamp(std::vector<std::uint8_t>& pixels, const LuminanceRamp& ramp);
    // The ramp only where the coverage noise at (originX + column, originY + row) is under coverage percent.
    static bool applyRampPartial(std::vector<std::uint8_t>& pixels, const LuminanceRamp& ramp, int width, int originX,
                                 int originY, std::uint8_t coverage, std::uint32_t seed);
    // The same over raw memory: count pixels of 4 bytes.
    static bool apply(std::uint8_t* pixels, std::size_t count, const ColorMap& map);
    static bool apply(std::uint8_t* pixels, std::size_t count, const ColorTable& table);
    static bool applyRamp(std::uint8_t* pixels, std::size_t count, const LuminanceRamp& ramp);
    static bool applyRampPartial(std::uint8_t* pixels, std::size_t count, const LuminanceRamp& ramp, int width,
                                 int originX, int originY, std::uint8_t coverage, std::uint32_t seed);

    // 0..65535: three quarters of a 16-pixel value noise and one quarter of an 8-pixel one of a derived seed.
    static std::uint32_t coverageNoise(std::int64_t x, std::int64_t y, std::uint32_t seed);
    // Smoothly interpolated lattice values on cells of cell pixels, 0..65535.
    static std::uint32_t valueNoise(std::int64_t x, std::int64_t y, int cell, std::uint32_t seed);
};
