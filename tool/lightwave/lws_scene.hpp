// Reads a LightWave scene file (.lws, format versions 3 to 5) as far as a
// camera projection needs it: the items (objects, nulls, cameras; lights and
// bones only as possible parents), their keyed motion, pivots and parents,
// and each camera's zoom, frame size and pixel aspect. Everything else in the
// file (render settings, plug-in blocks, ...) is skipped.
//
// What an item uses that can't be evaluated here (a Hermite span, a repeat
// behaviour, a target, a motion plug-in, a camera type other than
// perspective) is kept as the item's problem and reported only when the item
// is used: a light that nothing hangs from may carry anything.
#pragma once

#include "lightwave/lws_envelope.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewport_uv::lws {

using Vec3 = std::array<double, 3>;
// Rows of a 3 x 4 matrix: world = M * [point, 1].
using Matrix34 = std::array<std::array<double, 4>, 3>;

enum class ItemType { Object, Null, Light, Camera, Bone };
std::string ItemTypeName(ItemType type);

// The motion channels: position x, y, z; heading, pitch, bank (radians); scale x, y, z.
inline constexpr int kChannels = 9;
std::string ChannelName(int channel);

struct Item {
    ItemType type = ItemType::Object;
    uint32_t id = 0;       // 8 hex digits in the file: type digit, then the index
    std::string name;      // object: the file name without extension; else its name line
    int line = 0;          // where the item starts
    std::string path;      // objects: as written
    int layer = 0;         // LoadObjectLayer's layer (1 and up); 0 for LoadObject
    std::array<std::optional<Envelope>, kChannels> channels;
    Vec3 pivot{0, 0, 0};
    std::optional<uint32_t> parent;
    std::string problem;   // why the item can't be evaluated; empty if it can

    // Cameras.
    std::optional<Envelope> zoomEnvelope;
    double zoom = 3.2;
    std::optional<std::array<int, 2>> frameSize;
    std::optional<double> pixelAspect;
    bool useGlobalResolution = false;
    std::string cameraType;  // the CameraHandler plug-in's name, if any
};

struct Scene {
    std::filesystem::path file;
    int version = 0;
    double framesPerSecond = 30;  // LightWave's default when the key is absent (inferred)
    double firstFrame = 1;        // likewise
    int currentCamera = 0;        // index among the cameras
    std::optional<std::array<int, 2>> globalFrameSize;
    std::optional<double> globalPixelAspect;
    std::optional<std::array<int, 2>> sceneFrameSize;  // FrameSize before any camera
    std::optional<double> scenePixelAspect;
    std::vector<Item> items;  // file order
};

// Throws Error "file: line N: ..." for a file that isn't a scene of format 3
// to 5 or is malformed. The first reads the file (input_file.hpp); the
// second takes its text as read.
Scene ReadScene(const std::filesystem::path& file);
Scene ReadScene(const std::filesystem::path& file, std::string_view text);

// "camera \"Camera\" (line 300)", for error lines.
std::string ItemLabel(const Scene& scene, const Item& item);

// The item's world matrix at a time in seconds:
// M = M_parent * T(position) * R(heading, pitch, bank) * S(scale) * T(-pivot).
// Throws Error naming the item (or the ancestor) that has a problem, a
// missing parent or a parent loop.
Matrix34 WorldMatrix(const Scene& scene, size_t item, double time);
// The same without the item's own motion and pivot: its parent's world
// matrix, or the identity.
Matrix34 ParentMatrix(const Scene& scene, size_t item, double time);
// The channel's value at the time; the default (0, or 1 for scale) if absent.
double ChannelValue(const Item& item, int channel, double time);

// The render camera's index in items. Throws Error if the scene has none.
size_t RenderCamera(const Scene& scene);

struct CameraLens {
    double zoom = 3.2;
    int frameWidth = 640, frameHeight = 480;
    double pixelAspect = 1;
};
// Zoom at the time, frame size and pixel aspect (global ones if the camera
// uses them). Throws Error naming the camera.
CameraLens Lens(const Scene& scene, size_t camera, double time);

}  // namespace viewport_uv::lws
