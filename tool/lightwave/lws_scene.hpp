// Reads a LightWave scene file (.lws, format versions 2 to 5) as far as a
// camera projection needs it: the items (objects, nulls, cameras; lights and
// bones only as possible parents and targets), their keyed motion, pivots,
// parents and targets, and each camera's zoom, frame size and pixel aspect.
// Keys that don't change where an item is or how the camera sees (render
// settings, display options, ...) are skipped; the user's guide
// (docs/viewport-uv.md) lists which.
//
// What an item uses that can't be evaluated here (a motion plug-in, a path
// alignment, a camera type other than perspective, ...) is kept as the item's
// problem and reported only when the item is used: a light that nothing hangs
// from may carry anything. A key that can't be computed is refused only when
// the frame asked for needs it (see lws_envelope.hpp).
#pragma once

#include "lightwave/lws_envelope.hpp"
#include "lightwave/lws_matrix.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewport_uv::lws {

enum class ItemType { Object, Null, Light, Camera, Bone };
std::string ItemTypeName(ItemType type);

// The motion channels, as the file numbers them. Angles in radians.
enum Channel : int { kPositionX = 0, kPositionY = 1, kPositionZ = 2, kHeading = 3, kPitch = 4, kBank = 5,
                     kScaleX = 6, kScaleY = 7, kScaleZ = 8 };
inline constexpr int kChannels = 9;
std::string ChannelName(int channel);

// What keeps an item from being evaluated, and the line that says so.
struct Problem {
    int line = 0;
    std::string what;  // empty: none
};

// Who sets heading or pitch: the keys (0) or the target (1). LightWave also
// has path alignment (2) and IK (3), which are refused.
enum Controller : int { kKeysControl = 0, kTargetControl = 1 };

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
    int parentLine = 0;
    std::optional<uint32_t> target;
    int targetLine = 0;
    std::optional<int> headingController, pitchController;  // as written, if written
    Problem problem;       // the first; reported when the item is used

    // Cameras.
    std::optional<Envelope> zoomEnvelope;
    double zoom = 3.2;
    int zoomLine = 0;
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
    std::optional<double> lastFrame;
    std::optional<double> currentFrame;  // the frame Layout showed when the scene was saved
    int currentCamera = 0;        // index among the cameras
    int currentCameraLine = 0;
    std::optional<std::array<int, 2>> globalFrameSize;
    std::optional<double> globalPixelAspect;
    std::optional<std::array<int, 2>> sceneFrameSize;  // FrameSize before any camera
    std::optional<double> scenePixelAspect;
    std::vector<Item> items;  // file order
};

// Throws Error "file:N: what" for a file that isn't a scene of format 2 to 5
// or is malformed. The first reads the file (input_file.hpp); the second
// takes its text as read.
Scene ReadScene(const std::filesystem::path& file);
Scene ReadScene(const std::filesystem::path& file, std::string_view text);

// "camera \"Camera\"", for error lines.
std::string ItemLabel(const Item& item);

// "file:N: camera \"Cam\": what", N the line given or else the item's.
std::string ItemError(const Scene& scene, const Item& item, const std::string& what, int line = 0);

}  // namespace viewport_uv::lws
