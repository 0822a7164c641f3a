// LightWave scenes read by the tool's own reader: envelope values against
// hand calculations for every span type and behaviour, values that can't be
// computed refused only where needed, the LightWave-written scenes of
// Debian's assimp-testmodels (the cube's position at chosen frames against an
// evaluation of their keys written here), the field of view from the zoom
// factor and the camera's angles taken back out of its matrix.
#include "common/error.hpp"
#include "lightwave/lws_camera.hpp"
#include "lightwave/lws_envelope.hpp"
#include "lightwave/lws_import.hpp"
#include "lightwave/lws_scene.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace viewport_uv;
using testing::HasSubstr;

const fs::path kRealScenes = "/usr/share/assimp/models/LWS";

lws::Key K(double value, double time, int span = lws::kSpanTcb, std::array<double, 6> p = {})
{
    return {value, time, span, p};
}

lws::Envelope Keys(std::vector<lws::Key> keys, int pre = lws::kConstant, int post = lws::kConstant)
{
    return {std::move(keys), pre, post};
}

// ---- envelopes: values worked out by hand ----

struct EnvelopeCase {
    const char* name;
    lws::Envelope envelope;
    double time;
    double value;
    double tolerance = 0;
};

void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

class LwsEnvelope : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(LwsEnvelope, ValueAtTheTime)
{
    const EnvelopeCase& c = GetParam();
    EXPECT_NEAR(lws::Evaluate(c.envelope, c.time), c.value, c.tolerance);
}

// TCB keys (value, time, T, C, B): (-5, 0, 0.2, 0, 0.1), (-4, 1, 0.3, -0.2, 0.1), (-4.5, 2, -0.5, 0.4, -0.3).
// Span 1 (d = 1): out0 = b0 d = (0.8)(1)(0.9) = 0.72 (no previous key);
//   in1 = (1 - 0)/(2 - 0) (b1 (vn - v1) + a1 d) with a1 = (0.7)(1.2)(1.1) = 0.924,
//   b1 = (0.7)(0.8)(0.9) = 0.504: 0.5 (0.504 (-0.5) + 0.924) = 0.336.
//   s = 0.25: h = (0.84375, 0.15625, 0.140625, -0.046875):
//   -5 * 0.84375 - 4 * 0.15625 + 0.72 * 0.140625 - 0.336 * 0.046875 = -4.75825.
//   s = 0.75: h = (0.15625, 0.84375, 0.046875, -0.140625): -4.16975.
// Span 2 (d = -0.5): out0 = (2 - 1)/(2 - 0) (a (v0 - vp) + b d) with a = (0.7)(0.8)(1.1) = 0.616,
//   b = (0.7)(1.2)(0.9) = 0.756: 0.5 (0.616 - 0.378) = 0.119; in1 = a d with
//   a = (1.5)(0.6)(0.7) = 0.63: -0.315 (no next key).
//   s = 0.25: -4 * 0.84375 - 4.5 * 0.15625 + 0.119 * 0.140625 + 0.315 * 0.046875 = -4.046625.
//   s = 0.75: -4.372.
const lws::Envelope kTcb = Keys({K(-5, 0, lws::kSpanTcb, {0.2, 0, 0.1}), K(-4, 1, lws::kSpanTcb, {0.3, -0.2, 0.1}),
                                 K(-4.5, 2, lws::kSpanTcb, {-0.5, 0.4, -0.3})});

// Hermite keys (p4 incoming, p5 outgoing tangent): (0, 0, out 2), (1, 1, in 0.5, out 1), (0, 3, in -1).
// Span 1, s = 0.5, h = (0.5, 0.5, 0.125, -0.125): out0 = 2 (no previous key),
//   in1 = 0.5 (1 - 0)/(3 - 0) = 1/6: 0.5 + 0.25 - 0.125/6 = 0.7291666...
// Span 2 at 2 s (s = 0.5): out0 = 1 (3 - 1)/(3 - 0) = 2/3, in1 = -1 (no next key):
//   0.5 + 0.125 * 2/3 + 0.125 = 0.7083333...
lws::Envelope Tangents(int span)
{
    return Keys({K(0, 0, span, {0, 0, 0, 0, 2, 0}), K(1, 1, span, {0, 0, 0, 0.5, 1, 0}), K(0, 3, span, {0, 0, 0, -1, 0, 0})});
}

// Behaviours over keys whose first is not at time 0: (1 at 1 s), (3 at 2 s), linear.
// Period 1 s, measured from the first key: 2.25 s is 1.25 s moved one period (n = 1), 0.25 s
// is 1.25 s moved back one (n = -1), 4.5 s is 1.5 s moved three. Linear behaviour: slope 2.
lws::Envelope Wrap(int pre, int post) { return Keys({K(1, 1, lws::kSpanLinear), K(3, 2, lws::kSpanLinear)}, pre, post); }

INSTANTIATE_TEST_SUITE_P(
    HandWorked, LwsEnvelope,
    testing::Values(
        EnvelopeCase{"no_keys", Keys({}), 3.0, 0.0},
        EnvelopeCase{"one_key_before", Keys({K(2.5, 1.0)}, lws::kReset, lws::kReset), -10.0, 2.5},
        EnvelopeCase{"one_key_after", Keys({K(2.5, 1.0)}, lws::kLinearBehaviour, lws::kRepeat), 3.0, 2.5},
        EnvelopeCase{"constant_before", Keys({K(1, 0.5), K(3, 1.5, lws::kSpanLinear)}), 0.0, 1.0},
        EnvelopeCase{"constant_at_first_key", Keys({K(1, 0.5), K(3, 1.5, lws::kSpanLinear)}), 0.5, 1.0},
        EnvelopeCase{"constant_after", Keys({K(1, 0.5), K(3, 1.5, lws::kSpanLinear)}), 9.0, 3.0},
        // Linear: v0 + s d; 1 + 0.25 * (3 - 1) at a quarter of the span.
        EnvelopeCase{"linear", Keys({K(1, 0), K(3, 2, lws::kSpanLinear)}), 0.5, 1.5, 1e-15},
        // Stepped: the first value until the second key's time, then a linear span: 3 + 0.5 * (-5).
        EnvelopeCase{"stepped_before_its_key", Keys({K(1, 0), K(3, 2, lws::kSpanStepped), K(-2, 3, lws::kSpanLinear)}), 1.999, 1.0},
        EnvelopeCase{"stepped_at_its_key", Keys({K(1, 0), K(3, 2, lws::kSpanStepped), K(-2, 3, lws::kSpanLinear)}), 2.0, 3.0},
        EnvelopeCase{"linear_after_stepped", Keys({K(1, 0), K(3, 2, lws::kSpanStepped), K(-2, 3, lws::kSpanLinear)}), 2.5, 0.5, 1e-15},
        // Two plain TCB keys: out0 = in1 = d, a straight line -1 + 4 s.
        EnvelopeCase{"tcb_two_keys", Keys({K(-1, 1), K(3, 3)}), 1.5, 0.0, 1e-14},
        EnvelopeCase{"tcb_span1_quarter", kTcb, 0.25, -4.75825, 1e-12},
        EnvelopeCase{"tcb_span1_three_quarters", kTcb, 0.75, -4.16975, 1e-12},
        EnvelopeCase{"tcb_at_middle_key", kTcb, 1.0, -4.0},
        EnvelopeCase{"tcb_span2_quarter", kTcb, 1.25, -4.046625, 1e-12},
        EnvelopeCase{"tcb_span2_three_quarters", kTcb, 1.75, -4.372, 1e-12},
        EnvelopeCase{"hermite_span1", Tangents(lws::kSpanHermite), 0.5, 0.75 - 0.125 / 6, 1e-15},
        EnvelopeCase{"hermite_span2", Tangents(lws::kSpanHermite), 2.0, 0.625 + 0.125 * 2 / 3.0, 1e-15},
        EnvelopeCase{"bezier1d_span1", Tangents(lws::kSpanBezier1D), 0.5, 0.75 - 0.125 / 6, 1e-15},
        EnvelopeCase{"bezier1d_span2", Tangents(lws::kSpanBezier1D), 2.0, 0.625 + 0.125 * 2 / 3.0, 1e-15},
        // 2D Bezier, handles a third of the span in time: time is linear in u, so u = s; values
        // 0, 0.5, 1 + 0.25, 1 at u = 0.5: (0 + 3 * 0.5 + 3 * 1.25 + 1) / 8 = 0.78125.
        EnvelopeCase{"bezier2d_thirds",
                     Keys({K(0, 0, lws::kSpanBezier2D, {0, 0, 1 / 3.0, 0.5, 0, 0}),
                           K(1, 1, lws::kSpanBezier2D, {-1 / 3.0, 0.25, 0, 0, 0, 0})}),
                     0.5, 0.78125, 1e-15},
        // Handles 0.6 and -0.1 s: the time 0.6875 s is u = 0.5 (3 * 0.125 * 0.6 + 3 * 0.125 * 0.9
        // + 0.125); values 0, 0.2, 0.7, 1 there: (0.6 + 2.1 + 1) / 8 = 0.4625, to the last bits.
        EnvelopeCase{"bezier2d_solved",
                     Keys({K(0, 0, lws::kSpanBezier2D, {0, 0, 0.6, 0.2, 0, 0}),
                           K(1, 1, lws::kSpanBezier2D, {-0.1, -0.3, 0, 0, 0, 0})}),
                     0.6875, 0.4625, 4e-16},
        // A TCB key before a 2D Bezier span: its handle a third of the span on, out0 / 3 up;
        // out0 = d = 1: values 0, 1/3, 1 - 0.3, 1 at u = 0.5: (1 + 2.1 + 1) / 8 = 0.5125.
        EnvelopeCase{"bezier2d_after_tcb",
                     Keys({K(0, 0), K(1, 1, lws::kSpanBezier2D, {-1 / 3.0, -0.3, 0, 0, 0, 0})}), 0.5, 0.5125, 1e-15},
        EnvelopeCase{"reset_before", Wrap(lws::kReset, lws::kReset), 0.5, 0.0},
        EnvelopeCase{"reset_after", Wrap(lws::kReset, lws::kReset), 2.5, 0.0},
        EnvelopeCase{"repeat_after", Wrap(lws::kRepeat, lws::kRepeat), 2.25, 1.5, 1e-15},
        EnvelopeCase{"repeat_before", Wrap(lws::kRepeat, lws::kRepeat), 0.25, 1.5, 1e-15},
        EnvelopeCase{"oscillate_odd_period", Wrap(lws::kOscillate, lws::kOscillate), 2.25, 2.5, 1e-15},
        EnvelopeCase{"oscillate_even_period", Wrap(lws::kOscillate, lws::kOscillate), 3.25, 1.5, 1e-15},
        EnvelopeCase{"oscillate_before", Wrap(lws::kOscillate, lws::kOscillate), 0.25, 2.5, 1e-15},
        EnvelopeCase{"offset_repeat_after", Wrap(lws::kOffsetRepeat, lws::kOffsetRepeat), 2.25, 3.5, 1e-15},
        EnvelopeCase{"offset_repeat_three_periods", Wrap(lws::kOffsetRepeat, lws::kOffsetRepeat), 4.5, 8.0, 1e-15},
        EnvelopeCase{"offset_repeat_before", Wrap(lws::kOffsetRepeat, lws::kOffsetRepeat), 0.25, -0.5, 1e-15},
        EnvelopeCase{"linear_before", Wrap(lws::kLinearBehaviour, lws::kLinearBehaviour), 0.5, 0.0, 1e-15},
        EnvelopeCase{"linear_after", Wrap(lws::kLinearBehaviour, lws::kLinearBehaviour), 2.5, 4.0, 1e-15},
        // Linear after a 2D Bezier key: the incoming handle's slope, 0.25 / -(-0.5) ... p2 / p1 = -0.2 / -0.5.
        EnvelopeCase{"linear_after_bezier2d",
                     Keys({K(0, 0), K(1, 1, lws::kSpanBezier2D, {-0.5, -0.2, 0, 0, 0, 0})}, 1, lws::kLinearBehaviour),
                     3.0, 1 + 2 * 0.4, 1e-15},
        // Constant after a key of an unknown span type: that span is never needed.
        EnvelopeCase{"unknown_span_not_needed", Keys({K(0, 0), K(1, 1, 7)}), 2.0, 1.0},
        EnvelopeCase{"unknown_behaviour_not_needed", Keys({K(0, 0), K(1, 1, lws::kSpanLinear)}, 9, 9), 0.5, 0.5, 1e-15}),
    [](const auto& p) { return std::string(p.param.name); });

struct RefusedValueCase {
    const char* name;
    lws::Envelope envelope;
    double time;
    size_t key;          // the key named, or EnvelopeError::kNoKey
    const char* named;
};

void PrintTo(const RefusedValueCase& c, std::ostream* os) { *os << c.name; }

class LwsEnvelopeRefused : public testing::TestWithParam<RefusedValueCase> {};

TEST_P(LwsEnvelopeRefused, NamesTheKeyAndWhatWasFound)
{
    const RefusedValueCase& c = GetParam();
    try {
        const double v = lws::Evaluate(c.envelope, c.time);
        FAIL() << "evaluated to " << v;
    } catch (const lws::EnvelopeError& e) {
        EXPECT_EQ(e.key(), c.key);
        EXPECT_THAT(e.what(), HasSubstr(c.named));
    }
}

constexpr size_t kNoKey = lws::EnvelopeError::kNoKey;

INSTANTIATE_TEST_SUITE_P(
    Table, LwsEnvelopeRefused,
    testing::Values(
        RefusedValueCase{"unknown_span", Keys({K(0, 0), K(1, 1, 7)}), 0.5, 1, "key 2: unknown span type 7 (0 to 5 exist)"},
        // The first key's type gives its outgoing tangent, needed by the TCB span after it.
        RefusedValueCase{"unknown_first_span", Keys({K(0, 0, -1), K(1, 1)}), 0.5, 0, "key 1: unknown span type -1"},
        RefusedValueCase{"unknown_pre_behaviour", Keys({K(0, 0), K(1, 1)}, 9, 1), -0.5, kNoKey, "pre behaviour 9 is unknown"},
        RefusedValueCase{"unknown_post_behaviour", Keys({K(0, 0), K(1, 1)}, 1, 6), 1.5, kNoKey, "post behaviour 6 is unknown"},
        RefusedValueCase{"bezier2d_zero_time_handle_as_tangent",
                         Keys({K(0, 0, lws::kSpanBezier2D, {0, 0, 0, 0.3, 0, 0}), K(1, 1)}), 0.5, 0,
                         "key 1: 2D Bezier outgoing handle's time offset is 0"},
        RefusedValueCase{"bezier2d_zero_time_handle_in_linear_behaviour",
                         Keys({K(0, 0), K(1, 1, lws::kSpanBezier2D, {0, 0.3, 0, 0, 0, 0})}, 1, lws::kLinearBehaviour), 2.0, 1,
                         "key 2: 2D Bezier incoming handle's time offset is 0"},
        RefusedValueCase{"bezier2d_backward_handle",
                         Keys({K(0, 0), K(1, 1, lws::kSpanBezier2D, {0.2, 0.3, 0, 0, 0, 0})}), 0.5, 1,
                         "key 2: 2D Bezier incoming handle's time offset 0.2 leaves its span of 1 s"},
        RefusedValueCase{"bezier2d_handle_past_the_span",
                         Keys({K(0, 0, lws::kSpanBezier2D, {0, 0, 2.5, 0, 0, 0}), K(1, 2, lws::kSpanBezier2D, {-0.5, 0, 0, 0, 0, 0})}),
                         0.5, 0, "key 1: 2D Bezier outgoing handle's time offset 2.5 leaves its span of 2 s"},
        RefusedValueCase{"time_not_a_number", Keys({K(2.5, 1)}), std::numeric_limits<double>::quiet_NaN(), kNoKey,
                         "the time nan s is not a finite number"},
        RefusedValueCase{"overflow", Keys({K(1e308, 0), K(-1e308, 1, lws::kSpanLinear)}), 0.5, kNoKey, "overflows"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the LightWave-written scenes of assimp-testmodels ----

// An evaluation of envelopes written from the scene format's rules for this
// test, apart from the tool's: long double, the Hermite in power form, the 2D
// Bezier's time solved by Newton's method, wrapping by whole periods one at a
// time.
struct TestKey {
    long double value, time;
    int span;
    long double p[6];
};
struct TestEnvelope {
    std::vector<TestKey> keys;
    int pre = 1, post = 1;
};

long double TangentOut(const std::vector<TestKey>& k, size_t i, bool previous)
{
    const TestKey& a = k[i];
    const TestKey& b = k[i + 1];
    const bool hasPrevious = previous && i > 0;
    const long double ratio = hasPrevious ? (b.time - a.time) / (b.time - k[i - 1].time) : 1;
    const long double back = hasPrevious ? a.value - k[i - 1].value : 0;
    const long double d = b.value - a.value;
    if (a.span == 0) {
        const long double t = a.p[0], c = a.p[1], bias = a.p[2];
        if (!hasPrevious) return (1 - t) * (1 - c) * (1 - bias) * d;
        return ratio * ((1 - t) * (1 + c) * (1 + bias) * back + (1 - t) * (1 - c) * (1 - bias) * d);
    }
    if (a.span == 3) return hasPrevious ? ratio * (back + d) : d;
    if (a.span == 1 || a.span == 2) return a.p[4] * ratio;
    if (a.span == 5) return a.p[3] / a.p[2] * (b.time - a.time);
    return 0;
}

long double TangentIn(const std::vector<TestKey>& k, size_t i, bool next)
{
    const TestKey& a = k[i - 1];
    const TestKey& b = k[i];
    const bool hasNext = next && i + 1 < k.size();
    const long double ratio = hasNext ? (b.time - a.time) / (k[i + 1].time - a.time) : 1;
    const long double ahead = hasNext ? k[i + 1].value - b.value : 0;
    const long double d = b.value - a.value;
    if (b.span == 0) {
        const long double t = b.p[0], c = b.p[1], bias = b.p[2];
        if (!hasNext) return (1 - t) * (1 - c) * (1 + bias) * d;
        return ratio * ((1 - t) * (1 + c) * (1 - bias) * ahead + (1 - t) * (1 - c) * (1 + bias) * d);
    }
    if (b.span == 3) return hasNext ? ratio * (ahead + d) : d;
    if (b.span == 1 || b.span == 2) return b.p[3] * ratio;
    if (b.span == 5) return b.p[1] / b.p[0] * (b.time - a.time);
    return 0;
}

long double BezierPoint(long double a, long double b, long double c, long double d, long double u)
{
    // de Casteljau.
    const long double ab = a + (b - a) * u, bc = b + (c - b) * u, cd = c + (d - c) * u;
    const long double abc = ab + (bc - ab) * u, bcd = bc + (cd - bc) * u;
    return abc + (bcd - abc) * u;
}

long double InsideKeys(const std::vector<TestKey>& k, long double t)
{
    size_t i = 0;
    while (i + 1 < k.size() && k[i + 1].time <= t) ++i;
    if (i + 1 == k.size() || t == k[i].time) return k[i].value;
    const TestKey& a = k[i];
    const TestKey& b = k[i + 1];
    const long double length = b.time - a.time, d = b.value - a.value, s = (t - a.time) / length;
    switch (b.span) {
    case 3: return a.value + d * s;
    case 4: return a.value;
    case 5: {
        const long double x1 = a.span == 5 ? a.time + a.p[2] : a.time + length / 3;
        const long double y1 = a.span == 5 ? a.value + a.p[3] : a.value + TangentOut(k, i, true) / 3;
        const long double x2 = b.time + b.p[0], y2 = b.value + b.p[1];
        long double u = s;
        for (int n = 0; n < 100; ++n) {
            const long double x = BezierPoint(a.time, x1, x2, b.time, u) - t;
            const long double dx = 3 * ((1 - u) * (1 - u) * (x1 - a.time) + 2 * u * (1 - u) * (x2 - x1) +
                                        u * u * (b.time - x2));
            if (x == 0 || dx == 0) break;
            u = std::clamp(u - x / dx, 0.0L, 1.0L);
        }
        return BezierPoint(a.value, y1, y2, b.value, u);
    }
    default: {
        const long double m0 = TangentOut(k, i, true), m1 = TangentIn(k, i + 1, true);
        return a.value + m0 * s + (3 * d - 2 * m0 - m1) * s * s + (m0 + m1 - 2 * d) * s * s * s;
    }
    }
}

long double TestValue(const TestEnvelope& e, long double t)
{
    const auto& k = e.keys;
    if (k.empty()) return 0;
    if (k.size() == 1) return k[0].value;
    const TestKey& first = k.front();
    const TestKey& last = k.back();
    if (t >= first.time && t <= last.time) return InsideKeys(k, t);
    const bool before = t < first.time;
    const int behaviour = before ? e.pre : e.post;
    const long double period = last.time - first.time;
    if (behaviour == 0) return 0;
    if (behaviour == 1) return before ? first.value : last.value;
    if (behaviour == 5) {
        if (before) return first.value + (t - first.time) * TangentOut(k, 0, false) / (k[1].time - first.time);
        return last.value + (t - last.time) * TangentIn(k, k.size() - 1, false) / (last.time - k[k.size() - 2].time);
    }
    int periods = 0;
    while (t > last.time) {
        t -= period;
        ++periods;
    }
    while (t < first.time) {
        t += period;
        --periods;
    }
    if (behaviour == 3 && periods % 2 != 0) t = first.time + last.time - t;
    const long double v = InsideKeys(k, t);
    return behaviour == 4 ? v + periods * (last.value - first.value) : v;
}

// Channels 0 to 2 of the first ObjectMotion of a format 3 to 5 scene, read
// here on their own.
std::array<TestEnvelope, 3> CubeKeys(const fs::path& file)
{
    std::ifstream in(file);
    std::array<TestEnvelope, 3> out;
    std::string line;
    while (std::getline(in, line) && line.rfind("ObjectMotion", 0) != 0) {}
    int channel = -1;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "Channel") words >> channel;
        if (channel > 2) break;
        if (word == "Key") {
            TestKey k{};
            words >> k.value >> k.time >> k.span;
            for (long double& p : k.p) words >> p;
            out[static_cast<size_t>(channel)].keys.push_back(k);
        } else if (word == "Behaviors") {
            words >> out[static_cast<size_t>(channel)].pre >> out[static_cast<size_t>(channel)].post;
        }
    }
    return out;
}

struct RealCase {
    const char* scene;
    const char* keysOf;          // the scene whose keys give the positions
    int defaultFrame;            // CurrentFrame, else FirstFrame
    std::vector<int> frames;     // more frames, at least one past the last key
    double tolerance;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.scene; }

class LwsRealScene : public testing::TestWithParam<RealCase> {};

TEST_P(LwsRealScene, CubeStandsWhereItsKeysPutItAtEachFrame)
{
    const RealCase& c = GetParam();
    const fs::path file = kRealScenes / (std::string(c.scene) + ".lws");
    const auto keys = CubeKeys(kRealScenes / (std::string(c.keysOf) + ".lws"));
    std::vector<std::optional<int>> frames{std::nullopt};
    for (int f : c.frames) frames.emplace_back(f);
    for (const auto& frame : frames) {
        lws::ImportOptions options;
        options.frameNumber = frame;
        const auto imported = lws::ImportScene(file, options);
        const int at = frame.value_or(c.defaultFrame);
        SCOPED_TRACE("frame " + std::to_string(at));
        EXPECT_THAT(imported.notes.at(0), HasSubstr(", frame " + std::to_string(at) + " ("));
        const auto& object = imported.doc.at("objects").at(0);
        EXPECT_EQ(object.at("name"), "simple_cube");
        for (size_t axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(object.at("position")[axis].get<double>(),
                        static_cast<double>(TestValue(keys[axis], static_cast<long double>(at) / 30)), c.tolerance)
                << "axis " << axis;
        // The camera of all of them: (-0.1, 0.95, -6.384) unrotated, zoom 3.2 on 640 x 480.
        const auto& camera = imported.doc.at("camera");
        EXPECT_NEAR(camera.at("position")[2].get<double>(), -6.384000301361084, 1e-6);
        EXPECT_NEAR(camera.at("fov").get<double>(), 2 * std::atan(4.0 / 3.0 / 3.2) * 180 / std::numbers::pi, 1e-12);
        EXPECT_EQ(imported.doc.at("frameWidth"), 640);
        EXPECT_EQ(imported.doc.at("frameHeight"), 480);
    }
}

// All 14: format 5, format 3 (oldformat_6) and format 2 (oldformat_56, whose keys
// are its twin move_x's rounded to 7 digits).
INSTANTIATE_TEST_SUITE_P(
    AssimpTestModels, LwsRealScene,
    testing::Values(RealCase{"move_x", "move_x", 40, {0, 10, 30, 50, 200}, 1e-12},
                    RealCase{"move_x_oldformat_6", "move_x_oldformat_6", 40, {10, 30, 90}, 1e-12},
                    RealCase{"move_x_oldformat_56", "move_x", 1, {10, 20, 30, 40, 50, 90}, 1e-6},
                    RealCase{"move_x_post_constant", "move_x_post_constant", 0, {15, 100}, 1e-12},
                    RealCase{"move_x_post_linear", "move_x_post_linear", 5, {30, 50, 119}, 1e-12},
                    RealCase{"move_x_post_offset_repeat", "move_x_post_offset_repeat", 0, {30, 50, 80, 119}, 1e-12},
                    RealCase{"move_x_post_repeat", "move_x_post_repeat", 120, {30, 50, 80}, 1e-12},
                    RealCase{"move_x_post_reset", "move_x_post_reset", 1, {30, 39, 40, 100}, 1e-12},
                    RealCase{"move_xz_bezier", "move_xz_bezier", 96, {7, 10, 30, 50, 70, 89, 150}, 1e-12},
                    RealCase{"move_xz_hermite", "move_xz_hermite", 0, {10, 30, 50, 70, 150}, 1e-12},
                    RealCase{"move_xz_linear", "move_xz_linear", 9, {10, 60, 150}, 1e-12},
                    RealCase{"move_xz_spline", "move_xz_spline", 0, {30, 70, 150}, 1e-12},
                    RealCase{"move_xz_stepped", "move_xz_stepped", 10, {59, 100}, 1e-12},
                    RealCase{"move_y_pre_ofrep_post_osc", "move_y_pre_ofrep_post_osc", -179, {-240, -30, 10, 40, 80, 240}, 1e-12}),
    [](const auto& p) { return std::string(p.param.scene); });

TEST(LwsRealSceneHandWorked, MoveXAtFrameTenMatchesTheKeysWorkedOutByHand)
{
    // x keys of move_x (TCB, all parameters 0): (0, 0 s), (2.0691125392913818, 2/3 s),
    // (-2.3748657703399658, 4/3 s). Span 1: out0 = d = 2.0691125; in1 = (2/3)/(4/3) ((vn - v1) + d)
    // = 0.5 (-2.3748658) = -1.1874329. Frame 10 (1/3 s), s = 0.5, h = (0.5, 0.5, 0.125, -0.125):
    // 0.5 * 2.0691125 + 0.125 * 2.0691125 + 0.125 * 1.1874329 = 1.4416244.
    lws::ImportOptions options;
    options.frameNumber = 10;
    const auto imported = lws::ImportScene(kRealScenes / "move_x.lws", options);
    EXPECT_NEAR(imported.doc.at("objects")[0].at("position")[0].get<double>(), 1.4416244477033615, 1e-12);
}

TEST(LwsRealSceneDefault, FrameIsTheScenesCurrentFrameElseItsFirst)
{
    auto imported = lws::ImportScene(kRealScenes / "move_x.lws", {});
    EXPECT_THAT(imported.notes.at(0), HasSubstr("frame 40 (1.33333 s, the scene's CurrentFrame)"));
    imported = lws::ImportScene(kRealScenes / "move_x_oldformat_56.lws", {});
    EXPECT_THAT(imported.notes.at(0), HasSubstr("frame 1 (0.0333333 s, the scene's FirstFrame)"));
    // Past LastFrame 60: taken all the same, and said so.
    lws::ImportOptions options;
    options.frameNumber = 75;
    imported = lws::ImportScene(kRealScenes / "move_x.lws", options);
    ASSERT_EQ(imported.notes.size(), 2u);
    EXPECT_EQ(imported.notes[1], "frame 75 lies outside the scene's frames 1 to 60; the motion is taken there all the same");
}

// ---- the camera ----

TEST(LwsCamera, FieldOfViewFromTheZoomFactor)
{
    // The scene format's worked example: zoom 3.2 on 640 x 480 gives 45.24 x 34.71 degrees.
    const lws::CameraLens lens{3.2, 640, 480, 1.0};
    EXPECT_NEAR(lws::HorizontalFov(lens), 45.24, 0.005);
    EXPECT_NEAR(lws::VerticalFov(lens), 34.71, 0.005);
    // Pixel aspect widens the frame: 720 x 486 at 0.9 is 4:3 like 640 x 480.
    EXPECT_NEAR(lws::HorizontalFov({3.2, 720, 486, 0.9}), lws::HorizontalFov(lens), 1e-12);
    EXPECT_EQ(lws::VerticalFov({3.2, 720, 486, 0.9}), lws::VerticalFov(lens));
}

using M3 = std::array<std::array<double, 3>, 3>;
M3 Mul(const M3& a, const M3& b)
{
    M3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
    return m;
}
// Ry(h) Rx(p) Rz(b), each written out on its own.
M3 Hpb(double h, double p, double b)
{
    const M3 ry{{{std::cos(h), 0, std::sin(h)}, {0, 1, 0}, {-std::sin(h), 0, std::cos(h)}}};
    const M3 rx{{{1, 0, 0}, {0, std::cos(p), -std::sin(p)}, {0, std::sin(p), std::cos(p)}}};
    const M3 rz{{{std::cos(b), -std::sin(b), 0}, {std::sin(b), std::cos(b), 0}, {0, 0, 1}}};
    return Mul(ry, Mul(rx, rz));
}

lws::Matrix34 With(const M3& r, double scale, lws::Vec3 t)
{
    lws::Matrix34 m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * scale;
        m[i][3] = t[i];
    }
    return m;
}

TEST(LwsCamera, AnglesComeBackOutOfTheMatrix)
{
    constexpr double deg = 180 / std::numbers::pi;
    std::string why;
    for (const auto& hpb : {std::array{0.3, -0.2, 0.1}, std::array{-2.5, 1.2, -3.0}, std::array{3.0, 0.0, 0.4}}) {
        const auto pose = lws::EyeFromMatrix(With(Hpb(hpb[0], hpb[1], hpb[2]), 1.7, {1, 2, 3}), why);
        EXPECT_EQ(why, "");
        EXPECT_NEAR(pose.rotation[0], hpb[0] * deg, 1e-9);
        EXPECT_NEAR(pose.rotation[1], hpb[1] * deg, 1e-9);
        EXPECT_NEAR(pose.rotation[2], hpb[2] * deg, 1e-9);
        EXPECT_EQ(pose.position, (lws::Vec3{1, 2, 3}));
    }
    // Straight down, heading 0.5 and bank 0.2 look the same as heading 0.3, bank 0.
    const auto down = lws::EyeFromMatrix(With(Hpb(0.5, std::numbers::pi / 2, 0.2), 1, {0, 0, 0}), why);
    EXPECT_EQ(why, "");
    EXPECT_NEAR(down.rotation[0], 0.3 * deg, 1e-6);
    EXPECT_NEAR(down.rotation[1], 90, 1e-6);
    EXPECT_NEAR(down.rotation[2], 0, 1e-6);
}

TEST(LwsCamera, UnevenScaleOrMirrorGivesNoView)
{
    std::string why;
    lws::Matrix34 m = With(Hpb(0.2, 0.1, 0), 1, {0, 0, 0});
    for (auto& row : m) row[0] *= 2;
    lws::EyeFromMatrix(m, why);
    EXPECT_THAT(why, HasSubstr("not the same on all axes"));
    m = With(Hpb(0.2, 0.1, 0), 1, {0, 0, 0});
    for (auto& row : m) row[0] = -row[0];
    lws::EyeFromMatrix(m, why);
    EXPECT_THAT(why, HasSubstr("mirrored"));
}

}  // namespace
