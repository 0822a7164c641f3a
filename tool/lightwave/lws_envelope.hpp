// LightWave envelopes (the keyed channels of a scene file) and their value at
// a time. Read: one key, TCB, linear and stepped spans, constant behaviour
// before the first and after the last key. Everything else is named by
// UnsupportedPart and refused by the scene reader, never guessed.
#pragma once

#include <string>
#include <vector>

namespace viewport_uv::lws {

// Span types as the file numbers them; the type sits on the key that ends the span.
enum SpanType : int { kSpanTcb = 0, kSpanHermite = 1, kSpanBezier1D = 2, kSpanLinear = 3, kSpanStepped = 4,
                      kSpanBezier2D = 5 };
// Behaviours before the first and after the last key.
enum Behaviour : int { kReset = 0, kConstant = 1, kRepeat = 2, kOscillate = 3, kOffsetRepeat = 4,
                       kLinearBehaviour = 5 };

struct Key {
    double value = 0, time = 0;  // time in seconds
    int span = kSpanTcb;
    double tension = 0, continuity = 0, bias = 0;  // TCB keys' p1, p2, p3
};

struct Envelope {
    std::vector<Key> keys;  // at least one, strictly increasing times
    int pre = kConstant, post = kConstant;
};

// "Hermite", "1D Bezier", ...; "unknown" outside 0 to 5.
std::string SpanName(int span);
std::string BehaviourName(int behaviour);

// Empty if Evaluate can take the envelope; else what stops it, e.g.
// "key 2: Hermite span" or "post behaviour repeat". The first key's span type
// ends no span, so only an unknown number there is named.
std::string UnsupportedPart(const Envelope& envelope);

// The value at a time in seconds, for an envelope UnsupportedPart accepts.
double Evaluate(const Envelope& envelope, double time);

}  // namespace viewport_uv::lws
