// Checks one activation against what the host may expect of the module,
// whatever faults the host had switched on:
//  - the result code is the one for the version offered, and a refused
//    version leads to no call at all;
//  - no broken rule of the host's contract (Host::violations: guards,
//    invented IDs, calls outside an edit, ...);
//  - `done` is called exactly once exactly when `editBegin` gave an edit;
//  - every mesh info the module took is given back, at most one is taken;
//  - map values only for points the scan delivered within the count that
//    numPoints gave, all of those written when the viewport has an area,
//    and each value the formula's result for the window position the host
//    gave; no other map value changes;
//  - at most one message.
// Take an ActivationAudit just before the activation and call check() after.
#pragma once

#include "host.hpp"

#include <string>
#include <vector>

namespace standin {

class ActivationAudit {
public:
    explicit ActivationAudit(const Host& host);
    // What went wrong, one line each; empty when the activation was sound.
    std::vector<std::string> check(const Host& host, int version, int result) const;

private:
    std::vector<std::vector<VMap>> maps_;  // per object, before
    std::array<size_t, static_cast<size_t>(Op::Count_)> counts_{};
    size_t violations_ = 0, messages_ = 0;
};

// The value the module must store for a point: the host's window position
// for it put through the fit and formula (expected_uv.hpp). An output the host's
// project or rect leaves unwritten reads as 0, the module's starting value.
std::array<float, 2> ExpectedUV(const Host& host, size_t object, size_t point);

// Viewport 0's width and height as the module sees them.
std::pair<int, int> SeenViewportSize(const Host& host);

}  // namespace standin
