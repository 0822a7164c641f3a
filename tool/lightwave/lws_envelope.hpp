// LightWave envelopes (the keyed channels of a scene file) and their value at
// a time: every span type (TCB, Hermite, 1D Bezier, linear, stepped, 2D
// Bezier, mixed in one envelope) and every behaviour before the first and
// after the last key. What can't be computed (an unknown span type or
// behaviour, a 2D Bezier handle pointing backwards in time, a value that
// overflows) is refused only when the time asked for needs it.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace viewport_uv::lws {

// Span types as the file numbers them; the type sits on the key that ends the
// span, and also decides the key's own tangents.
enum SpanType : int { kSpanTcb = 0, kSpanHermite = 1, kSpanBezier1D = 2, kSpanLinear = 3, kSpanStepped = 4,
                      kSpanBezier2D = 5 };
// Behaviours before the first and after the last key.
enum Behaviour : int { kReset = 0, kConstant = 1, kRepeat = 2, kOscillate = 3, kOffsetRepeat = 4,
                       kLinearBehaviour = 5 };

struct Key {
    double value = 0, time = 0;  // time in seconds
    int span = kSpanTcb;         // any number the file gave; unknown ones are refused where used
    // The key's six parameters p1 to p6 as written:
    //   TCB: p1, p2, p3 tension, continuity, bias (p4, p5 are stale cached tangents, never read);
    //   Hermite, 1D Bezier: p4 incoming tangent, p5 outgoing tangent;
    //   2D Bezier: p1, p2 the incoming handle's time and value offsets, p3, p4 the outgoing one's.
    std::array<double, 6> p{};
    int line = 0;  // where the key is written, for messages

    double tension() const { return p[0]; }
    double continuity() const { return p[1]; }
    double bias() const { return p[2]; }
};

struct Envelope {
    std::vector<Key> keys;  // strictly increasing times; none means 0 everywhere
    int pre = kConstant, post = kConstant;
    int line = 0;  // where the envelope starts
};

// Why a value can't be computed. `key` is the index of the key at fault, or
// kNoKey when the envelope as a whole is.
class EnvelopeError : public std::runtime_error {
public:
    static constexpr size_t kNoKey = static_cast<size_t>(-1);
    EnvelopeError(size_t key, const std::string& what) : std::runtime_error(what), key_(key) {}
    size_t key() const { return key_; }

private:
    size_t key_;
};

// "Hermite", "1D Bezier", ...; "unknown" outside 0 to 5.
std::string SpanName(int span);
std::string BehaviourName(int behaviour);

// The value at a time in seconds. Throws EnvelopeError when that value needs
// something that can't be computed.
double Evaluate(const Envelope& envelope, double time);

}  // namespace viewport_uv::lws
