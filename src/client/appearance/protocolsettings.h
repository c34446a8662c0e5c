#pragma once

#include <client/const.h>

#include <bitset>
#include <cstddef>

// The protocol version and game features in force. The game session writes them; the appearance readers and the
// world read them, so that neither needs the session to know how its data is laid out.
class ProtocolSettings {
public:
    // Each throws std::out_of_range for a feature above the last one (a negative number included).
    bool getFeature(Krc::GameFeature feature) const { return m_features.test(toBit(feature)); }
    void setFeature(Krc::GameFeature feature, bool enabled) { m_features.set(toBit(feature), enabled); }
    void clearFeatures() { m_features.reset(); }

    int getProtocolVersion() const { return m_protocolVersion; }
    void setProtocolVersion(int version) { m_protocolVersion = version; }

private:
    static std::size_t toBit(Krc::GameFeature feature)
    {
        return static_cast<std::size_t>(static_cast<unsigned>(feature));
    }

    std::bitset<Krc::LastGameFeature> m_features;
    int m_protocolVersion = 0;
};

extern ProtocolSettings g_protocolSettings;
