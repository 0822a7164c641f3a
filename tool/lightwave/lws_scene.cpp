#include "lightwave/lws_scene.hpp"
#include "common/input_file.hpp"

#include "common/error.hpp"
#include "common/utf8_path.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace viewport_uv::lws {

std::string ItemTypeName(ItemType type)
{
    switch (type) {
    case ItemType::Object: return "object";
    case ItemType::Null: return "null object";
    case ItemType::Light: return "light";
    case ItemType::Camera: return "camera";
    case ItemType::Bone: return "bone";
    }
    return "item";
}

std::string ChannelName(int channel)
{
    static const char* const names[kChannels] = {"position x", "position y", "position z", "heading", "pitch",
                                                 "bank",       "scale x",    "scale y",    "scale z"};
    return channel >= 0 && channel < kChannels ? names[channel] : "unknown";
}

std::string ItemLabel(const Scene& scene, const Item& item)
{
    (void)scene;
    return ItemTypeName(item.type) + " \"" + item.name + "\" (line " + std::to_string(item.line) + ")";
}

namespace {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string token; in >> token;) out.push_back(token);
    return out;
}

std::optional<double> Number(const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long long> Whole(const std::string& text)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<uint32_t> ItemId(const std::string& text)
{
    if (text.size() != 8) return std::nullopt;
    uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + 8, value, 16);
    if (ec != std::errc() || ptr != text.data() + 8) return std::nullopt;
    return value;
}

constexpr uint32_t TypeDigit(ItemType type)
{
    switch (type) {
    case ItemType::Object:
    case ItemType::Null: return 1;
    case ItemType::Light: return 2;
    case ItemType::Camera: return 3;
    case ItemType::Bone: return 4;
    }
    return 0;
}

class Reader {
public:
    Reader(std::filesystem::path file, std::vector<std::string> lines)
        : file_(std::move(file)), lines_(std::move(lines))
    {
        scene_.file = file_;
    }

    Scene read()
    {
        if (lines_.empty() || Trim(lines_[0]) != "LWSC")
            throw Error(file_.string() + ": not a LightWave scene (line 1 is not \"LWSC\")");
        const auto version = lines_.size() > 1 ? Whole(Trim(lines_[1])) : std::nullopt;
        if (!version) fail(2, "the format version should be a whole number");
        scene_.version = static_cast<int>(*version);
        if (scene_.version < 3)
            fail(2, "scene format version " + std::to_string(scene_.version) +
                        " (LightWave 5 and older) is not read; save the scene from LightWave 6 or later "
                        "(format 3 to 5)");
        if (scene_.version > 5)
            fail(2, "scene format version " + std::to_string(scene_.version) + " is newer than the 3 to 5 read here");
        for (at_ = 2; at_ < lines_.size(); ++at_) statement();
        return std::move(scene_);
    }

private:
    [[noreturn]] void fail(size_t line, const std::string& what) const
    {
        throw Error(file_.string() + ": line " + std::to_string(line) + ": " + what);
    }

    std::string line(size_t index) const { return Trim(lines_[index]); }

    // The first problem of the current item is kept; later ones add nothing.
    void problem(const std::string& what)
    {
        if (current_ && current_item().problem.empty()) current_item().problem = what;
    }

    Item& current_item() { return scene_.items[*current_]; }

    bool inCamera() const { return current_ && scene_.items[*current_].type == ItemType::Camera; }

    // The line that closes the { ... } block opened on line `start`, if any.
    std::optional<size_t> blockEnd(size_t start) const
    {
        int depth = 0;
        for (size_t i = start; i < lines_.size(); ++i) {
            const std::string l = line(i);
            if (l.starts_with("{")) ++depth;
            else if (l.starts_with("}") && --depth == 0) return i;
        }
        return std::nullopt;
    }

    // Skips a { ... } block that starts on the current line.
    void skipBlock()
    {
        const auto end = blockEnd(at_);
        if (!end) fail(at_ + 1, "the block opened here is not closed before the end of the file");
        at_ = *end;
    }

    // Skips a Plugin ... EndPlugin block that starts on the current line.
    void skipPlugin()
    {
        const size_t start = at_;
        int depth = 0;
        for (; at_ < lines_.size(); ++at_) {
            const std::string key = Tokens(line(at_)).empty() ? "" : Tokens(line(at_))[0];
            if (key == "Plugin") ++depth;
            else if (key == "EndPlugin" && --depth == 0) return;
        }
        fail(start + 1, "the Plugin block opened here has no EndPlugin");
    }

    double number(const std::vector<std::string>& t, size_t i) const
    {
        if (i >= t.size()) fail(at_ + 1, t[0] + ": a number is missing");
        const auto v = Number(t[i]);
        if (!v) fail(at_ + 1, t[0] + ": \"" + t[i] + "\" is not a number");
        return *v;
    }

    int whole(const std::vector<std::string>& t, size_t i) const
    {
        if (i >= t.size()) fail(at_ + 1, t[0] + ": a number is missing");
        const auto v = Whole(t[i]);
        if (!v || *v < INT32_MIN || *v > INT32_MAX) fail(at_ + 1, t[0] + ": \"" + t[i] + "\" is not a whole number");
        return static_cast<int>(*v);
    }

    // The rest of the line after the first n tokens, as written (names and
    // paths may hold spaces).
    std::string rest(size_t n) const
    {
        std::string l = line(at_);
        for (size_t k = 0; k < n; ++k) {
            const auto end = l.find_first_of(" \t");
            l = end == std::string::npos ? std::string() : Trim(l.substr(end));
        }
        return l;
    }

    void addItem(ItemType type, std::optional<uint32_t> id)
    {
        Item item;
        item.type = type;
        item.line = static_cast<int>(at_ + 1);
        // Format 3 numbers items per type in file order; 4 and later write the id.
        uint32_t& count = counts_[TypeDigit(type)];
        item.id = id ? *id : (TypeDigit(type) << 28) | count;
        ++count;
        scene_.items.push_back(std::move(item));
        current_ = scene_.items.size() - 1;
    }

    // "LoadObjectLayer 1 10000000 path" (format 4 and later: with the id).
    std::optional<uint32_t> idToken(const std::vector<std::string>& t, size_t i) const
    {
        if (scene_.version >= 4 && i < t.size()) return ItemId(t[i]);
        return std::nullopt;
    }

    void statement()
    {
        const std::string l = line(at_);
        if (l.empty()) return;
        if (l.starts_with("{")) return skipBlock();
        const std::vector<std::string> t = Tokens(l);
        const std::string& key = t[0];

        if (key == "FirstFrame") scene_.firstFrame = number(t, 1);
        else if (key == "FramesPerSecond") {
            scene_.framesPerSecond = number(t, 1);
            if (!(scene_.framesPerSecond > 0)) fail(at_ + 1, "FramesPerSecond should be above 0");
        } else if (key == "CurrentCamera") scene_.currentCamera = whole(t, 1);
        else if (key == "GlobalFrameSize") scene_.globalFrameSize = {{whole(t, 1), whole(t, 2)}};
        else if (key == "GlobalPixelAspect") scene_.globalPixelAspect = number(t, 1);
        else if (key == "LoadObjectLayer") {
            const int layer = whole(t, 1);
            const auto id = idToken(t, 2);
            addItem(ItemType::Object, id);
            current_item().layer = layer;
            current_item().path = rest(id ? 3 : 2);
            if (current_item().path.empty()) fail(at_ + 1, "LoadObjectLayer: the object file is missing");
            current_item().name = ObjectName(current_item().path);
        } else if (key == "LoadObject") {
            const auto id = idToken(t, 1);
            addItem(ItemType::Object, id);
            current_item().path = rest(id ? 2 : 1);
            if (current_item().path.empty()) fail(at_ + 1, "LoadObject: the object file is missing");
            current_item().name = ObjectName(current_item().path);
        } else if (key == "AddNullObject") {
            const auto id = idToken(t, 1);
            addItem(ItemType::Null, id);
            current_item().name = rest(id ? 2 : 1);
            if (current_item().name.empty()) current_item().name = "Null";
        } else if (key == "AddLight") {
            addItem(ItemType::Light, idToken(t, 1));
            current_item().name = "Light";
        } else if (key == "AddCamera") {
            addItem(ItemType::Camera, idToken(t, 1));
            current_item().name = "Camera";
        } else if (key == "AddBone") {
            addItem(ItemType::Bone, idToken(t, 1));
            current_item().name = "Bone";
        } else if (key == "CameraName" || key == "LightName" || key == "BoneName") {
            if (current_ && !rest(1).empty()) current_item().name = rest(1);
        } else if (key.ends_with("Motion") && key != "Motion") {
            if (!current_) fail(at_ + 1, key + " before any item");
            motion();
        } else if (key == "PivotPosition" && current_) {
            current_item().pivot = {number(t, 1), number(t, 2), number(t, 3)};
        } else if (key == "ParentItem" && current_) {
            const auto id = t.size() > 1 ? ItemId(t[1]) : std::nullopt;
            if (!id) fail(at_ + 1, "ParentItem should be an item id of 8 hex digits");
            current_item().parent = *id;
        } else if (key == "TargetItem" && current_) {
            problem("line " + std::to_string(at_ + 1) + ": TargetItem " + rest(1) +
                    ": the item aims at another item; targeting is not read");
        } else if ((key == "HController" || key == "PController" || key == "BController") && current_) {
            if (whole(t, 1) != 0)
                problem("line " + std::to_string(at_ + 1) + ": " + l +
                        ": the rotation is driven by something other than its keys; not read");
        } else if (key == "ZoomFactor" && inCamera()) {
            if (t.size() > 1 && t[1] == "(envelope)") {
                ++at_;
                auto envelope = this->envelope("ZoomFactor");
                if (envelope) current_item().zoomEnvelope = std::move(*envelope);
            } else {
                current_item().zoom = number(t, 1);
            }
        } else if (key == "FrameSize") {
            const std::array<int, 2> size{whole(t, 1), whole(t, 2)};
            if (inCamera()) current_item().frameSize = size;
            else if (!current_) scene_.sceneFrameSize = size;
        } else if (key == "PixelAspect") {
            const double aspect = number(t, 1);
            if (inCamera()) current_item().pixelAspect = aspect;
            else if (!current_) scene_.scenePixelAspect = aspect;
        } else if (key == "UseGlobalResolution" && inCamera()) {
            current_item().useGlobalResolution = whole(t, 1) != 0;
        } else if (key == "Plugin") {
            const std::string kind = t.size() > 1 ? t[1] : "";
            const std::string name = t.size() > 3 ? t[3] : "";
            if (kind == "CameraHandler" && inCamera()) {
                current_item().cameraType = name;
                if (name != "Perspective")
                    problem("line " + std::to_string(at_ + 1) + ": camera type " + name +
                            "; only the Perspective camera is read");
            } else if (kind == "ItemMotionHandler" && current_) {
                problem("line " + std::to_string(at_ + 1) + ": motion plug-in " + name + "; motion plug-ins are not read");
            }
            skipPlugin();
        }
        // Anything else is of no use here and skipped.
    }

    // On the bytes as written: their encoding is decided later.
    static std::string ObjectName(const std::string& path) { return FileStem(path); }

    // "ObjectMotion" on the current line: NumChannels n, then n channels.
    void motion()
    {
        const std::string what = ItemLabel(scene_, current_item()) + ": " + line(at_);
        ++at_;
        while (at_ < lines_.size() && line(at_).empty()) ++at_;
        if (at_ >= lines_.size()) fail(at_, what + ": the file ends before NumChannels");
        const std::vector<std::string> t = Tokens(line(at_));
        if (t[0] != "NumChannels") fail(at_ + 1, what + ": expected NumChannels, found \"" + line(at_) + "\"");
        const int count = whole(t, 1);
        if (count < 0) fail(at_ + 1, "NumChannels should not be negative");
        for (int k = 0; k < count; ++k) {
            ++at_;
            while (at_ < lines_.size() && line(at_).empty()) ++at_;
            if (at_ >= lines_.size())
                fail(at_, what + ": the file ends after " + std::to_string(k) + " of " + std::to_string(count) +
                              " channels");
            const std::vector<std::string> c = Tokens(line(at_));
            if (c[0] != "Channel")
                fail(at_ + 1, what + ": channel " + std::to_string(k + 1) + " of " + std::to_string(count) +
                                  " expected, found \"" + line(at_) + "\"");
            const int channel = whole(c, 1);
            ++at_;
            const std::string label = "channel " + std::to_string(channel) + " (" + ChannelName(channel) + ")";
            auto envelope = this->envelope(label);
            if (channel < 0 || channel >= kChannels) problem(label + ": channels 0 to 8 are read");
            else if (envelope) current_item().channels[static_cast<size_t>(channel)] = std::move(*envelope);
        }
    }

    // An envelope block starting on the current line; leaves at_ on its "}".
    // What's wrong inside becomes the item's problem (nullopt returned).
    std::optional<Envelope> envelope(const std::string& label)
    {
        while (at_ < lines_.size() && line(at_).empty()) ++at_;
        if (at_ >= lines_.size()) fail(at_, label + ": the file ends before its envelope");
        const size_t start = at_;
        if (Tokens(line(at_)) != std::vector<std::string>{"{", "Envelope"})
            fail(at_ + 1, label + ": expected \"{ Envelope\", found \"" + line(at_) + "\"");
        const auto closed = blockEnd(start);
        if (!closed)
            throw Error(file_.string() + ": " + ItemLabel(scene_, current_item()) + ": " + label + ": the envelope on line " +
                        std::to_string(start + 1) + " is cut short by the end of the file");
        const size_t end = at_ = *closed;
        const std::string where = label + ", envelope on line " + std::to_string(start + 1);
        auto bad = [&](const std::string& what) {
            problem(where + ": " + what);
            return std::optional<Envelope>();
        };

        Envelope envelope;
        size_t i = start + 1;
        if (i >= end) return bad("the envelope is empty");
        const auto count = Whole(line(i));
        if (!count || *count < 1) return bad("\"" + line(i) + "\" is not a key count of 1 or more");
        bool behaviours = false;
        for (++i; i < end; ++i) {
            const std::vector<std::string> t = Tokens(line(i));
            if (t.empty()) continue;
            if (t[0] == "Key") {
                if (static_cast<long long>(envelope.keys.size()) == *count)
                    return bad("more keys than the " + std::to_string(*count) + " announced");
                if (t.size() < 10)
                    return bad("key " + std::to_string(envelope.keys.size() + 1) + " (line " + std::to_string(i + 1) +
                               ") is cut short: " + std::to_string(t.size() - 1) + " of 9 numbers");
                std::array<double, 9> v{};
                for (size_t k = 0; k < 9; ++k) {
                    const auto n = Number(t[k + 1]);
                    if (!n)
                        return bad("key " + std::to_string(envelope.keys.size() + 1) + " (line " +
                                   std::to_string(i + 1) + "): \"" + t[k + 1] + "\" is not a number");
                    v[k] = *n;
                }
                Key key;
                key.value = v[0];
                key.time = v[1];
                key.span = v[2] == std::floor(v[2]) && std::abs(v[2]) < 1e6 ? static_cast<int>(v[2]) : -1;
                key.tension = v[3];
                key.continuity = v[4];
                key.bias = v[5];
                if (!envelope.keys.empty() && !(key.time > envelope.keys.back().time))
                    return bad("key " + std::to_string(envelope.keys.size() + 1) + " (line " + std::to_string(i + 1) +
                               ") is not later than the key before it");
                envelope.keys.push_back(key);
            } else if (t[0] == "Behaviors") {
                if (t.size() < 3 || !Whole(t[1]) || !Whole(t[2]))
                    return bad("Behaviors (line " + std::to_string(i + 1) + ") should give two whole numbers");
                envelope.pre = static_cast<int>(*Whole(t[1]));
                envelope.post = static_cast<int>(*Whole(t[2]));
                behaviours = true;
            } else if (t[0].starts_with("{")) {
                // A nested block (none is known): skip it.
                int depth = 0;
                for (; i < end; ++i) {
                    const std::string l = line(i);
                    if (l.starts_with("{")) ++depth;
                    else if (l.starts_with("}") && --depth == 0) break;
                }
            }
        }
        if (static_cast<long long>(envelope.keys.size()) < *count)
            return bad("cut short: " + std::to_string(envelope.keys.size()) + " of the " + std::to_string(*count) +
                       " keys announced");
        if (!behaviours) return bad("cut short: no Behaviors line");
        if (const std::string part = UnsupportedPart(envelope); !part.empty()) return bad(part);
        return envelope;
    }

    std::filesystem::path file_;
    std::vector<std::string> lines_;
    size_t at_ = 0;
    Scene scene_;
    std::optional<size_t> current_;
    std::array<uint32_t, 5> counts_{};
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Ry(heading) * Rx(pitch) * Rz(bank), angles in radians.
Matrix3 Rotation(double h, double p, double b)
{
    const double ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p), cb = std::cos(b),
                 sb = std::sin(b);
    return {{{ch * cb + sh * sp * sb, -ch * sb + sh * sp * cb, sh * cp},
             {cp * sb, cp * cb, -sp},
             {-sh * cb + ch * sp * sb, sh * sb + ch * sp * cb, ch * cp}}};
}

Matrix34 Multiply(const Matrix34& a, const Matrix34& b)
{
    Matrix34 m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            double v = c == 3 ? a[r][3] : 0.0;
            for (int k = 0; k < 3; ++k) v += a[r][k] * b[k][c];
            m[r][c] = v;
        }
    }
    return m;
}

constexpr Matrix34 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

size_t ItemIndex(const Scene& scene, uint32_t id, const Item& child)
{
    for (size_t i = 0; i < scene.items.size(); ++i)
        if (scene.items[i].id == id) return i;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", id);
    throw Error(scene.file.string() + ": " + ItemLabel(scene, child) + ": ParentItem " + hex + ": no such item");
}

void Check(const Scene& scene, const Item& item)
{
    if (!item.problem.empty()) throw Error(scene.file.string() + ": " + ItemLabel(scene, item) + ": " + item.problem);
}

Matrix34 LocalMatrix(const Item& item, double time)
{
    double v[kChannels];
    for (int c = 0; c < kChannels; ++c) v[c] = ChannelValue(item, c, time);
    const Matrix3 r = Rotation(v[3], v[4], v[5]);
    Matrix34 m{};
    for (int row = 0; row < 3; ++row) {
        double t = v[row];
        for (int c = 0; c < 3; ++c) {
            m[row][c] = r[row][c] * v[6 + c];
            t -= m[row][c] * item.pivot[c];
        }
        m[row][3] = t;
    }
    return m;
}

Matrix34 World(const Scene& scene, size_t index, double time, std::set<size_t>& seen)
{
    const Item& item = scene.items[index];
    Check(scene, item);
    if (!seen.insert(index).second)
        throw Error(scene.file.string() + ": " + ItemLabel(scene, item) + ": its parents form a loop");
    Matrix34 parent = kIdentity;
    if (item.parent) {
        const size_t p = ItemIndex(scene, *item.parent, item);
        if (scene.items[p].type == ItemType::Bone)
            throw Error(scene.file.string() + ": " + ItemLabel(scene, item) + ": its parent is a bone; bones are not read");
        parent = World(scene, p, time, seen);
    }
    return Multiply(parent, LocalMatrix(item, time));
}

}  // namespace

Scene ReadScene(const std::filesystem::path& file)
{
    return ReadScene(file, InputFile(file, "scene file").read().text());
}

Scene ReadScene(const std::filesystem::path& file, std::string_view text)
{
    std::istringstream in{std::string(text)};
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(std::move(l));
    return Reader(file, std::move(lines)).read();
}

double ChannelValue(const Item& item, int channel, double time)
{
    const auto& envelope = item.channels[static_cast<size_t>(channel)];
    if (envelope) return Evaluate(*envelope, time);
    return channel >= 6 ? 1.0 : 0.0;
}

Matrix34 WorldMatrix(const Scene& scene, size_t item, double time)
{
    std::set<size_t> seen;
    return World(scene, item, time, seen);
}

Matrix34 ParentMatrix(const Scene& scene, size_t item, double time)
{
    const Item& it = scene.items[item];
    if (!it.parent) return kIdentity;
    const size_t p = ItemIndex(scene, *it.parent, it);
    if (scene.items[p].type == ItemType::Bone)
        throw Error(scene.file.string() + ": " + ItemLabel(scene, it) + ": its parent is a bone; bones are not read");
    std::set<size_t> seen{item};
    return World(scene, p, time, seen);
}

size_t RenderCamera(const Scene& scene)
{
    std::vector<size_t> cameras;
    for (size_t i = 0; i < scene.items.size(); ++i)
        if (scene.items[i].type == ItemType::Camera) cameras.push_back(i);
    if (cameras.empty()) throw Error(scene.file.string() + ": the scene has no camera");
    if (scene.currentCamera < 0 || static_cast<size_t>(scene.currentCamera) >= cameras.size())
        throw Error(scene.file.string() + ": CurrentCamera " + std::to_string(scene.currentCamera) +
                    ": the scene has " + std::to_string(cameras.size()) + " camera" +
                    (cameras.size() == 1 ? "" : "s") + " (counted from 0)");
    return cameras[static_cast<size_t>(scene.currentCamera)];
}

CameraLens Lens(const Scene& scene, size_t camera, double time)
{
    const Item& item = scene.items[camera];
    Check(scene, item);
    const std::string label = scene.file.string() + ": " + ItemLabel(scene, item) + ": ";
    CameraLens lens;
    lens.zoom = item.zoomEnvelope ? Evaluate(*item.zoomEnvelope, time) : item.zoom;
    if (!(lens.zoom > 0)) throw Error(label + "zoom factor " + std::to_string(lens.zoom) + " at this frame; it should be above 0");
    std::optional<std::array<int, 2>> size = item.frameSize ? item.frameSize : scene.sceneFrameSize;
    std::optional<double> aspect = item.pixelAspect ? item.pixelAspect : scene.scenePixelAspect;
    if (item.useGlobalResolution) {
        if (!scene.globalFrameSize)
            throw Error(label + "UseGlobalResolution is set but the scene has no GlobalFrameSize");
        size = scene.globalFrameSize;
        aspect = scene.globalPixelAspect;
    }
    if (!size) throw Error(label + "no FrameSize for the camera");
    if ((*size)[0] <= 0 || (*size)[1] <= 0)
        throw Error(label + "frame size " + std::to_string((*size)[0]) + " x " + std::to_string((*size)[1]) +
                    " is not a size");
    lens.frameWidth = (*size)[0];
    lens.frameHeight = (*size)[1];
    lens.pixelAspect = aspect.value_or(1.0);
    if (!(lens.pixelAspect > 0)) throw Error(label + "pixel aspect " + std::to_string(lens.pixelAspect) + " should be above 0");
    return lens;
}

}  // namespace viewport_uv::lws
