/*
 * Evaluates a LightWave envelope at a time in seconds. Evaluate checks the time and handles
 * envelopes with no key or one key, then sends times before the first key or after the last one to
 * Outside and all other times to Inside. Inside finds the span that holds the time, and the span
 * type of the key ending that span decides the curve: linear, stepped, a 2D Bezier solved by
 * bisection, or a Hermite cubic whose end tangents come from Outgoing and Incoming. Outside either
 * folds the time back into the keys' range and calls Inside, or extrapolates along the end
 * tangents. Faults become EnvelopeError with a zero-based key index, and are raised only on the
 * path the requested time takes.
 */
#include "lightwave/lws_envelope.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

namespace {

std::string Shown(double v)
{
    char text[32];
    // %.9g prints at most nine significant digits with no trailing zeros, so 0.5 shows as 0.5 and
    // very small or large numbers switch to exponent form.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

[[noreturn]] void Refuse(size_t key, const std::string& what)
{
    // The index stays zero-based in the error, so the caller can look up the key's line, while the
    // message counts from 1: keys[0] reads "key 1".
    throw EnvelopeError(key, "key " + std::to_string(key + 1) + ": " + what);
}

[[noreturn]] void UnknownSpan(const std::vector<Key>& keys, size_t i)
{
    Refuse(i, "unknown span type " + std::to_string(keys[i].span) + " (0 to 5 exist)");
}

// The outgoing tangent at keys[i] for the span to keys[i + 1], by keys[i]'s
// own span type; without a previous key when `usePrevious` is false (or there
// is none). In value units over the span (a Hermite's m0).
double Outgoing(const std::vector<Key>& keys, size_t i, bool usePrevious)
{
    const Key& k0 = keys[i];
    const Key& k1 = keys[i + 1];
    // The previous key is used only when asked for and when i > 0. The linear pre-behaviour passes
    // false, so its slope depends on the first span alone.
    const Key* p = usePrevious && i > 0 ? &keys[i - 1] : nullptr;
    const double d = k1.value - k0.value;
    const double span = k1.time - k0.time;
    switch (k0.span) {
    case kSpanTcb: {
        // TCB weights on the two neighbouring differences. With tension, continuity and bias all
        // 0, both a and b are 1.
        const double a = (1 - k0.tension()) * (1 + k0.continuity()) * (1 + k0.bias());
        const double b = (1 - k0.tension()) * (1 - k0.continuity()) * (1 - k0.bias());
        // With a previous key, the tangent spans two intervals and is rescaled to this span's
        // length. Example: p at (0 s, 0), k0 at (1 s, 1), k1 at (3 s, 5) gives 2/3 * (1 + 4) =
        // 10/3; without p it is b * d = 4.
        return p ? span / (k1.time - p->time) * (a * (k0.value - p->value) + b * d) : b * d;
    }
    // A linear key's own tangent is the TCB one with all parameters 0. It matters only when the
    // neighbouring span is curved.
    case kSpanLinear: return p ? span / (k1.time - p->time) * ((k0.value - p->value) + d) : d;
    case kSpanHermite:
    // p[4] is p5, the outgoing tangent. With a previous key it gets the same span/(k1 - p)
    // rescaling as TCB.
    case kSpanBezier1D: return p ? k0.p[4] * span / (k1.time - p->time) : k0.p[4];
    case kSpanBezier2D:
        // Negated so that NaN is refused too. An offset of 0 would divide by zero, and a negative
        // one would reverse the slope.
        if (!(k0.p[2] > 0))
            Refuse(i, "2D Bezier outgoing handle's time offset is " + Shown(k0.p[2]) +
                          "; its slope needs an offset above 0");
        // Handle slope in value per second times the span gives value units over the span.
        // Example: offset 0.5 s, value offset 1, span 2 s gives 4.
        return k0.p[3] * span / k0.p[2];
    case kSpanStepped: return 0;
    // UnknownSpan never returns, so no value is needed after it.
    default: UnknownSpan(keys, i);
    }
}

// The incoming tangent at keys[i] for the span from keys[i - 1], by keys[i]'s
// own span type; without a next key when `useNext` is false (or there is none).
double Incoming(const std::vector<Key>& keys, size_t i, bool useNext)
{
    const Key& k0 = keys[i - 1];
    const Key& k1 = keys[i];
    // The next key is used only when asked for and when one exists. The linear post-behaviour
    // passes false.
    const Key* n = useNext && i + 1 < keys.size() ? &keys[i + 1] : nullptr;
    const double d = k1.value - k0.value;
    const double span = k1.time - k0.time;
    switch (k1.span) {
    case kSpanTcb: {
        // These mirror the outgoing weights with continuity's sign swapped, since this is the
        // key's incoming side.
        const double a = (1 - k1.tension()) * (1 - k1.continuity()) * (1 + k1.bias());
        const double b = (1 - k1.tension()) * (1 + k1.continuity()) * (1 - k1.bias());
        return n ? span / (n->time - k0.time) * (b * (n->value - k1.value) + a * d) : a * d;
    }
    case kSpanLinear: return n ? span / (n->time - k0.time) * ((n->value - k1.value) + d) : d;
    case kSpanHermite:
    // p[3] is p4, the incoming tangent, rescaled over the two spans when there is a next key.
    case kSpanBezier1D: return n ? k1.p[3] * span / (n->time - k0.time) : k1.p[3];
    case kSpanBezier2D:
        // The incoming handle must lie before its key, so its time offset must be below 0.
        // Negation also rejects NaN.
        if (!(k1.p[0] < 0))
            Refuse(i, "2D Bezier incoming handle's time offset is " + Shown(k1.p[0]) +
                          "; its slope needs an offset below 0");
        return k1.p[1] * span / k1.p[0];
    case kSpanStepped: return 0;
    default: UnknownSpan(keys, i);
    }
}

double Cubic(double a, double b, double c, double d, double u)
{
    const double v = 1 - u;
    // Bernstein form of a cubic Bezier with control values a, b, c, d at parameter u in [0, 1].
    return v * v * v * a + 3 * u * v * v * b + 3 * u * u * v * c + u * u * u * d;
}

// A 2D Bezier span: a cubic Bezier in time and value; the curve parameter
// whose time is `time` is found by bisection down to the last bit.
double Bezier2DSpan(const std::vector<Key>& keys, size_t i, double time)
{
    const Key& k0 = keys[i];
    const Key& k1 = keys[i + 1];
    const double span = k1.time - k0.time;
    double x1, y1;
    if (k0.span == kSpanBezier2D) {
        // Keeping the handle inside [0, span] keeps the time curve from running backwards, which
        // the bisection depends on.
        if (!(k0.p[2] >= 0 && k0.p[2] <= span))
            Refuse(i, "2D Bezier outgoing handle's time offset " + Shown(k0.p[2]) + " leaves its span of " +
                          Shown(span) + " s");
        x1 = k0.time + k0.p[2];
        y1 = k0.value + k0.p[3];
    } else {
        // A key of another type gets a handle a third of the way along the span, raised by a third
        // of its Hermite tangent. That is the Bezier form of the same cubic, so mixed envelopes
        // join smoothly.
        x1 = k0.time + span / 3;
        y1 = k0.value + Outgoing(keys, i, true) / 3;
    }
    // Only keys[i + 1] is checked here, because Inside calls this only when that key's own span
    // type is 2D Bezier.
    if (!(k1.p[0] <= 0 && k1.p[0] >= -span))
        Refuse(i + 1, "2D Bezier incoming handle's time offset " + Shown(k1.p[0]) + " leaves its span of " +
                          Shown(span) + " s");
    const double x2 = k1.time + k1.p[0];
    const double y2 = k1.value + k1.p[1];
    // With both handles inside the span the time curve never falls.
    double lo = 0, hi = 1;
    // The loop keeps time(lo) < time <= time(hi); this holds at the start because Inside has
    // already returned for a time equal to either key. It stops early once the midpoint can't fall
    // strictly between lo and hi in doubles, and the 200-step cap bounds the loop.
    for (int step = 0; step < 200; ++step) {
        const double mid = 0.5 * (lo + hi);
        if (!(mid > lo && mid < hi)) break;
        if (Cubic(k0.time, x1, x2, k1.time, mid) < time) lo = mid;
        else hi = mid;
    }
    // Takes whichever end of the last interval has a time closer to the one asked for.
    const double u = std::abs(Cubic(k0.time, x1, x2, k1.time, lo) - time) <=
                             std::abs(Cubic(k0.time, x1, x2, k1.time, hi) - time)
                         ? lo
                         : hi;
    return Cubic(k0.value, y1, y2, k1.value, u);
}

// The value at a time within [first key, last key].
double Inside(const std::vector<Key>& keys, double time)
{
    // The first key later than the time ends the span.
    const auto later = std::upper_bound(keys.begin(), keys.end(), time,
                                        [](double t, const Key& k) { return t < k.time; });
    // Reached only when the time equals the last key's time, since Evaluate and Outside keep it at
    // or below that key.
    if (later == keys.end()) return keys.back().value;
    // The time is at or after the first key, so `later` is past the first element and i is the
    // last key at or before the time.
    const size_t i = static_cast<size_t>(later - keys.begin()) - 1;
    const Key& k0 = keys[i];
    const Key& k1 = keys[i + 1];
    // An exact key time returns that key's value directly. This also keeps the bisection from
    // starting with time(lo) equal to the time.
    if (time == k0.time) return k0.value;
    const double s = (time - k0.time) / (k1.time - k0.time);
    // The span type is read from the key that ends the span, not the one that starts it.
    switch (k1.span) {
    case kSpanLinear: return k0.value + s * (k1.value - k0.value);
    case kSpanStepped: return k0.value;
    case kSpanBezier2D: return Bezier2DSpan(keys, i, time);
    case kSpanTcb:
    case kSpanHermite:
    case kSpanBezier1D: {
        const double out0 = Outgoing(keys, i, true);
        const double in1 = Incoming(keys, i + 1, true);
        const double s2 = s * s, s3 = s2 * s;
        // Cubic Hermite basis. At s = 0.5 the weights are 0.5, 0.5, 0.125 and -0.125.
        const double h1 = 2 * s3 - 3 * s2 + 1, h2 = -2 * s3 + 3 * s2, h3 = s3 - 2 * s2 + s, h4 = s3 - s2;
        return h1 * k0.value + h2 * k1.value + h3 * out0 + h4 * in1;
    }
    // Reported against the span's ending key, whose type is unknown.
    default: UnknownSpan(keys, i + 1);
    }
}

// Before the first key (`before`) or after the last one.
double Outside(const Envelope& envelope, double time, bool before)
{
    const std::vector<Key>& keys = envelope.keys;
    const Key& s = keys.front();
    const Key& e = keys.back();
    const int behaviour = before ? envelope.pre : envelope.post;
    switch (behaviour) {
    case kReset: return 0;
    case kConstant: return before ? s.value : e.value;
    case kRepeat:
    case kOscillate:
    case kOffsetRepeat: {
        // Whole periods of the keys' own range, measured from the first key.
        const double period = e.time - s.time;
        // Counts whole periods from the first key. Example: keys at 1 s and 3 s (period 2) and
        // time 4.5 give n = 1 and t = 2.5. Before the first key, n is negative.
        const double n = std::floor((time - s.time) / period);
        // The clamp keeps rounding from pushing t just outside the keys' range.
        double t = std::clamp(time - n * period, s.time, e.time);
        // Odd period counts play backwards: in the example, t = 2.5 becomes 1 + 3 - 2.5 = 1.5.
        if (behaviour == kOscillate && std::fmod(std::abs(n), 2.0) == 1.0) t = s.time + e.time - t;
        const double v = Inside(keys, t);
        // Offset repeat shifts each period by the net change over the keys, n * (last - first), so
        // the curve keeps climbing or falling.
        return behaviour == kOffsetRepeat ? v + n * (e.value - s.value) : v;
    }
    case kLinearBehaviour:
        // The end tangent is in value units over the end span. Dividing by that span's length
        // turns it into value per second for the straight line.
        if (before) return s.value + (time - s.time) * Outgoing(keys, 0, false) / (keys[1].time - s.time);
        return e.value + (time - e.time) * Incoming(keys, keys.size() - 1, false) / (e.time - keys[keys.size() - 2].time);
    default:
        // No single key is at fault, so the error carries kNoKey.
        throw EnvelopeError(EnvelopeError::kNoKey, std::string(before ? "pre" : "post") + " behaviour " +
                                                       std::to_string(behaviour) + " is unknown (0 to 5 exist)");
    }
}

}  // namespace

double Evaluate(const Envelope& envelope, double time)
{
    const std::vector<Key>& keys = envelope.keys;
    // NaN would fail every comparison below and fall through to Inside, so non-finite times are
    // refused first.
    if (!std::isfinite(time))
        throw EnvelopeError(EnvelopeError::kNoKey, "the time " + Shown(time) + " s is not a finite number");
    if (keys.empty()) return 0.0;
    // One key gives a constant whatever the behaviours are. This also avoids a zero period and
    // reading keys[1].
    if (keys.size() == 1) return keys.front().value;
    double value;
    if (time < keys.front().time) value = Outside(envelope, time, true);
    else if (time > keys.back().time) value = Outside(envelope, time, false);
    else value = Inside(keys, time);
    // Large keys can give inf or NaN. That result is refused rather than passed on.
    if (!std::isfinite(value))
        throw EnvelopeError(EnvelopeError::kNoKey, "the value at " + Shown(time) + " s overflows (" + Shown(value) +
                                                       "); the keys' numbers are too large");
    return value;
}

}  // namespace viewport_uv::lws
