#include "lightwave/lws_envelope.hpp"

namespace viewport_uv::lws {

std::string SpanName(int span)
{
    switch (span) {
    case kSpanTcb: return "TCB";
    case kSpanHermite: return "Hermite";
    case kSpanBezier1D: return "1D Bezier";
    case kSpanLinear: return "linear";
    case kSpanStepped: return "stepped";
    case kSpanBezier2D: return "2D Bezier";
    default: return "unknown";
    }
}

std::string BehaviourName(int behaviour)
{
    switch (behaviour) {
    case kReset: return "reset";
    case kConstant: return "constant";
    case kRepeat: return "repeat";
    case kOscillate: return "oscillate";
    case kOffsetRepeat: return "offset repeat";
    case kLinearBehaviour: return "linear";
    default: return "unknown";
    }
}

std::string UnsupportedPart(const Envelope& envelope)
{
    for (size_t i = 0; i < envelope.keys.size(); ++i) {
        const int span = envelope.keys[i].span;
        const bool known = span >= kSpanTcb && span <= kSpanBezier2D;
        const bool read = span == kSpanTcb || span == kSpanLinear || span == kSpanStepped;
        if (!known) return "key " + std::to_string(i + 1) + ": unknown span type " + std::to_string(span) + " (0 to 5 exist)";
        if (i > 0 && !read)
            return "key " + std::to_string(i + 1) + ": " + SpanName(span) + " span (type " + std::to_string(span) +
                   "); only TCB, linear and stepped spans are read";
    }
    for (const auto& [which, behaviour] : {std::pair{"pre", envelope.pre}, std::pair{"post", envelope.post}})
        if (behaviour != kConstant)
            return std::string(which) + " behaviour " + BehaviourName(behaviour) + " (" + std::to_string(behaviour) +
                   "); only constant (1) is read";
    return {};
}

namespace {

// The cubic Hermite of a TCB span between keys i and i + 1 at s in [0, 1].
double TcbSpan(const std::vector<Key>& keys, size_t i, double s)
{
    const Key& k0 = keys[i];
    const Key& k1 = keys[i + 1];
    const double d = k1.value - k0.value;

    double out0;
    {
        const double a = (1 - k0.tension) * (1 + k0.continuity) * (1 + k0.bias);
        const double b = (1 - k0.tension) * (1 - k0.continuity) * (1 - k0.bias);
        if (i > 0) {
            const Key& p = keys[i - 1];
            out0 = (k1.time - k0.time) / (k1.time - p.time) * (a * (k0.value - p.value) + b * d);
        } else {
            out0 = b * d;
        }
    }
    double in1;
    {
        const double a = (1 - k1.tension) * (1 - k1.continuity) * (1 + k1.bias);
        const double b = (1 - k1.tension) * (1 + k1.continuity) * (1 - k1.bias);
        if (i + 2 < keys.size()) {
            const Key& n = keys[i + 2];
            in1 = (k1.time - k0.time) / (n.time - k0.time) * (b * (n.value - k1.value) + a * d);
        } else {
            in1 = a * d;
        }
    }
    const double s2 = s * s, s3 = s2 * s;
    const double h1 = 2 * s3 - 3 * s2 + 1, h2 = -2 * s3 + 3 * s2, h3 = s3 - 2 * s2 + s, h4 = s3 - s2;
    return h1 * k0.value + h2 * k1.value + h3 * out0 + h4 * in1;
}

}  // namespace

double Evaluate(const Envelope& envelope, double time)
{
    const std::vector<Key>& keys = envelope.keys;
    if (keys.empty()) return 0.0;
    // Constant behaviour on both sides.
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    size_t i = 0;
    while (time >= keys[i + 1].time) ++i;
    const Key& k0 = keys[i];
    const Key& k1 = keys[i + 1];
    if (time == k0.time) return k0.value;
    const double s = (time - k0.time) / (k1.time - k0.time);
    switch (k1.span) {
    case kSpanLinear: return k0.value + s * (k1.value - k0.value);
    case kSpanStepped: return k0.value;
    default: return TcbSpan(keys, i, s);
    }
}

}  // namespace viewport_uv::lws
