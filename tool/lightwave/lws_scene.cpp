/*
 * Reads a LightWave scene text into a Scene of items with their motion envelopes, camera settings,
 * parents and targets. ReadScene splits the text into lines and hands them to Reader, which checks
 * the "LWSC" header and a format version of 2 to 5, then walks the lines with one cursor,
 * dispatching each statement on its first token. Load and Add statements append an item and make
 * it current, and later statements apply to that current item until the next one is added. A
 * broken layout throws Error "file:N: what" at once. A feature that is not read is kept as the
 * item's first problem instead, and bones are reported on their owners only after the last line.
 * ItemTypeName, ChannelName, ItemLabel and ItemError build the wording of those messages.
 */
#include "lightwave/lws_scene.hpp"

#include "common/error.hpp"
#include "common/utf8_path.hpp"
#include "common/input_file.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <sstream>

namespace viewport_uv::lws {

// The lower-case word used for the type in messages; a value outside the five enumerators falls
// through to "item".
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

// Index 0 to 8 in channel order (position, then heading, pitch and bank, then scale), so channel 3
// gives "heading". Anything outside that range, such as 9 or -1, gives "unknown" rather than
// reading past the array.
std::string ChannelName(int channel)
{
    static const char* const names[kChannels] = {"position x", "position y", "position z", "heading", "pitch",
                                                 "bank",       "scale x",    "scale y",    "scale z"};
    return channel >= 0 && channel < kChannels ? names[channel] : "unknown";
}

// For example a camera named Camera gives: camera "Camera".
std::string ItemLabel(const Item& item) { return ItemTypeName(item.type) + " \"" + item.name + "\""; }

// The key's own line wins when positive, otherwise the item's declaring line is used, giving for
// instance "scene.lws:40: light \"Light\": what".
std::string ItemError(const Scene& scene, const Item& item, const std::string& what, int line)
{
    return scene.file.string() + ":" + std::to_string(line > 0 ? line : item.line) + ": " + ItemLabel(item) + ": " +
           what;
}

namespace {

// The blanks istream's >> skips, so that a line Trim leaves empty has no
// tokens and the other way round.
constexpr const char* kBlanks = " \t\r\n\v\f";

// An all-blank text gives "" (npos). Otherwise both ends are cut, so "  ab \r" keeps first 2 and
// last 3 and returns "ab"; the '\r' left by getline on CRLF files goes here.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Splits on the same blanks as kBlanks, so names with spaces come out as several tokens; rest() is
// used where the spaces matter.
std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string token; in >> token;) out.push_back(token);
    return out;
}

// A finite number, whole token.
std::optional<double> Number(const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars must use up the whole token, so "1.5x" and "" are refused, and an inf or nan that
    // parses is refused as well.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long long> Whole(const std::string& text)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Same whole-token rule as Number; the caller checks any range it needs.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Exactly eight hex digits, for example "20000001" gives 0x20000001; a shorter or longer token, or
// one with other characters, gives nullopt.
std::optional<uint32_t> ItemId(const std::string& text)
{
    if (text.size() != 8) return std::nullopt;
    uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + 8, value, 16);
    if (ec != std::errc() || ptr != text.data() + 8) return std::nullopt;
    return value;
}

// The top hex digit of an id generated for formats 2 and 3; objects and nulls share digit 1 and so
// share one counter.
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

// A span type read from a number: any whole number is kept (unknown ones are
// refused where a value needs them); anything else becomes -1, unknown too.
int SpanNumber(double v) { return v == std::floor(v) && std::abs(v) < 1e6 ? static_cast<int>(v) : -1; }

// Format 2 writes angles in degrees (its light: heading 45, pitch 35, where
// the format-5 twin has 0.785398 and 0.610865 radians).
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// The one span code format 2 is seen to write; its format-5 twin has TCB keys there.
constexpr int kFormat2Tcb = 2;

// Holds the scene's lines and a cursor at_ (0-based) over them, plus the Scene under construction.
// read() is meant to be called once, since it moves scene_ out.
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
            throw Error(file_.string() + ":1: not a LightWave scene (line 1 is not \"LWSC\")");
        const auto version = lines_.size() > 1 ? Whole(Trim(lines_[1])) : std::nullopt;
        if (!version) fail(2, "the format version should be a whole number");
        if (*version < 2)
            fail(2, "scene format version " + std::to_string(*version) +
                        " (LightWave 5 and older) is not read; save the scene from LightWave 6 or later "
                        "(format 3 to 5)");
        if (*version > 5)
            fail(2, "scene format version " + std::to_string(*version) + " is newer than the 2 to 5 read here");
        scene_.version = static_cast<int>(*version);
        // statement() may move at_ onto the last line of a block it consumed, and the loop's ++at_
        // then resumes just past that block.
        for (at_ = 2; at_ < lines_.size(); ++at_) statement();
        // Run after every line because BoneActive may switch a bone off after its AddBone.
        finishBones();
        return std::move(scene_);
    }

private:
    // line is 1-based here, which is why callers pass at_ + 1.
    [[noreturn]] void fail(size_t line, const std::string& what) const
    {
        throw Error(file_.string() + ":" + std::to_string(line) + ": " + what);
    }

    std::string line(size_t index) const { return Trim(lines_[index]); }
    // The 1-based number of the line under the cursor.
    int lineNumber() const { return static_cast<int>(at_ + 1); }

    // The first problem of an item is kept; later ones add nothing.
    void problem(Item& item, int line, const std::string& what)
    {
        // Later problems on the same item are dropped so the message points at the first cause.
        if (item.problem.what.empty()) item.problem = {line, what};
    }
    void problem(const std::string& what)
    {
        // A problem met before any item has been added has no item to attach to and is dropped.
        if (current_) problem(current_item(), lineNumber(), what);
    }

    Item& current_item() { return scene_.items[*current_]; }

    bool inCamera() const { return current_ && scene_.items[*current_].type == ItemType::Camera; }
    bool format2() const { return scene_.version == 2; }

    // The line that closes the { ... } block opened on line `start`, if any.
    std::optional<size_t> blockEnd(size_t start) const
    {
        // Counts lines beginning with "{" and "}"; the line where the depth comes back to 0 closes
        // the block. For "{ Envelope", "{", "}", "}" that is the fourth line. Only called where
        // the start line itself opens with "{".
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
        // The cursor sits on the closing "}", and the caller's loop step moves past it.
        at_ = *end;
    }

    // Skips a Plugin ... EndPlugin block that starts on the current line.
    void skipPlugin()
    {
        // Plugin blocks may nest; the depth count stops at the EndPlugin matching the first Plugin
        // and leaves at_ on it.
        const size_t start = at_;
        int depth = 0;
        for (; at_ < lines_.size(); ++at_) {
            const std::vector<std::string> t = Tokens(line(at_));
            const std::string key = t.empty() ? "" : t[0];
            if (key == "Plugin") ++depth;
            else if (key == "EndPlugin" && --depth == 0) return;
        }
        fail(start + 1, "the Plugin block opened here has no EndPlugin");
    }

    double number(const std::vector<std::string>& t, size_t i) const
    {
        // t[0] is the statement keyword and names the statement in the message; motionFormat2
        // passes a two-element vector whose first entry is the key's name.
        if (i >= t.size()) fail(at_ + 1, t[0] + ": a number is missing");
        const auto v = Number(t[i]);
        if (!v) fail(at_ + 1, t[0] + ": \"" + t[i] + "\" is not a finite number");
        return *v;
    }

    int whole(const std::vector<std::string>& t, size_t i) const
    {
        if (i >= t.size()) fail(at_ + 1, t[0] + ": a number is missing");
        const auto v = Whole(t[i]);
        // Parsed as long long first so a value beyond int is refused rather than wrapped.
        if (!v || *v < INT32_MIN || *v > INT32_MAX) fail(at_ + 1, t[0] + ": \"" + t[i] + "\" is not a whole number");
        return static_cast<int>(*v);
    }

    int size(const std::vector<std::string>& t, size_t i) const
    {
        const int v = whole(t, i);
        // Frame sizes must be at least 1 pixel.
        if (v <= 0) fail(at_ + 1, t[0] + ": " + std::to_string(v) + " is not a size in pixels");
        return v;
    }

    // The rest of the line after the first n tokens, as written (names and
    // paths may hold spaces).
    std::string rest(size_t n) const
    {
        // Each pass cuts at the first blank and retrims. With n = 3, "LoadObjectLayer 1 10000000
        // Objects/My Box.lwo" gives "Objects/My Box.lwo".
        std::string l = line(at_);
        for (size_t k = 0; k < n; ++k) {
            const auto end = l.find_first_of(kBlanks);
            l = end == std::string::npos ? std::string() : Trim(l.substr(end));
        }
        return l;
    }

    void addItem(ItemType type, std::optional<uint32_t> id)
    {
        Item item;
        item.type = type;
        // Kept so ItemError can point at the statement that created the item.
        item.line = lineNumber();
        // Formats 2 and 3 number items per type in file order; 4 and later write the id.
        uint32_t& count = counts_[TypeDigit(type)];
        // Ids written in the file are used as they stand. Otherwise the type digit goes in the top
        // four bits and the per-type count below it, so the second light of a format-3 scene gets
        // 0x20000001.
        item.id = id ? *id : (TypeDigit(type) << 28) | count;
        // The count advances even when the file supplies the id.
        ++count;
        scene_.items.push_back(std::move(item));
        current_ = scene_.items.size() - 1;
        // Bones, lights and cameras leave owner_ alone, so a bone belongs to the last object or
        // null added before it.
        if (type == ItemType::Object || type == ItemType::Null) owner_ = current_;
    }

    // "LoadObjectLayer 1 10000000 path" (format 4 and later: with the id).
    std::optional<uint32_t> idToken(const std::vector<std::string>& t, size_t i) const
    {
        // Before format 4, or when the token is not eight hex digits, there is no id, and callers
        // then count that token as the start of the path or name.
        if (scene_.version >= 4 && i < t.size()) return ItemId(t[i]);
        return std::nullopt;
    }

    std::optional<uint32_t> itemReference(const std::vector<std::string>& t) const
    {
        // Unlike idToken, a reference must parse, so the returned optional is always engaged.
        const auto id = t.size() > 1 ? ItemId(t[1]) : std::nullopt;
        if (!id) fail(at_ + 1, t[0] + " should be an item id of 8 hex digits");
        return id;
    }

    void statement()
    {
        const std::string l = line(at_);
        // Blank lines and bare "{" blocks are passed over before tokenising.
        if (l.empty()) return;
        if (l.starts_with("{")) return skipBlock();
        const std::vector<std::string> t = Tokens(l);
        if (t.empty()) return;
        const std::string& key = t[0];

        if (key == "FirstFrame") scene_.firstFrame = number(t, 1);
        else if (key == "LastFrame") scene_.lastFrame = number(t, 1);
        else if (key == "CurrentFrame") scene_.currentFrame = number(t, 1);
        else if (key == "FramesPerSecond") {
            scene_.framesPerSecond = number(t, 1);
            // number() already refuses non-finite values; this catches 0 and negatives, which no
            // frame timing can use.
            if (!(scene_.framesPerSecond > 0)) fail(at_ + 1, "FramesPerSecond should be above 0");
        } else if (key == "CurrentCamera") {
            // The line is stored so a later check on the camera index can point back here.
            scene_.currentCamera = whole(t, 1);
            scene_.currentCameraLine = lineNumber();
        }
        else if (key == "GlobalFrameSize") scene_.globalFrameSize = {{size(t, 1), size(t, 2)}};
        else if (key == "GlobalPixelAspect") scene_.globalPixelAspect = number(t, 1);
        else if (key == "LoadObjectLayer") {
            // Layer number first, then an optional id, then the path with any spaces it holds.
            const int layer = whole(t, 1);
            const auto id = idToken(t, 2);
            addItem(ItemType::Object, id);
            current_item().layer = layer;
            // The path starts after the id when there is one: token 3, otherwise token 2.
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
            // An AddNullObject with nothing after it still gets a name for messages.
            if (current_item().name.empty()) current_item().name = "Null";
        } else if (key == "AddLight") {
            addItem(ItemType::Light, idToken(t, 1));
            current_item().name = "Light";
        } else if (key == "AddCamera") {
            addItem(ItemType::Camera, idToken(t, 1));
            current_item().name = "Camera";
        } else if (key == "AddBone") {
            // Captured so the bone records the object or null it was added under.
            const std::optional<size_t> owner = owner_;
            addItem(ItemType::Bone, idToken(t, 1));
            current_item().name = "Bone";
            // A bone deforms the object it belongs to unless it is switched off.
            if (owner) bones_.push_back({*owner, *current_, lineNumber(), true});
        } else if (key == "BoneActive" && current_ && current_item().type == ItemType::Bone) {
            // BoneActive only affects the most recent bone, and only while that bone is still the
            // current item.
            if (!bones_.empty() && bones_.back().bone == *current_) bones_.back().active = whole(t, 1) != 0;
        } else if (key == "CameraName" || key == "LightName" || key == "BoneName") {
            // Renames the current item only when text follows the keyword; the default names from
            // addItem stay otherwise.
            if (current_ && !rest(1).empty()) current_item().name = rest(1);
        } else if (key.ends_with("Motion") && key != "Motion") {
            if (!current_) fail(at_ + 1, key + " before any item");
            if (format2()) motionFormat2();
            else motion();
        } else if (key == "PivotPosition" && current_) {
            current_item().pivot = {number(t, 1), number(t, 2), number(t, 3)};
        } else if (key == "PivotRotation" && current_) {
            if (number(t, 1) != 0 || number(t, 2) != 0 || number(t, 3) != 0)
                problem(l + ": a pivot rotation is not read");
        } else if ((key == "ParentItem" || key == "TargetItem") && current_ && format2()) {
            problem(l + ": item references in format-2 scenes are not read");
        } else if ((key == "ParentObject" || key == "TargetObject") && current_) {
            problem(l + ": format-2 parents and targets are not read");
        } else if (key == "ParentItem" && current_) {
            current_item().parent = itemReference(t);
            current_item().parentLine = lineNumber();
        } else if (key == "TargetItem" && current_) {
            current_item().target = itemReference(t);
            current_item().targetLine = lineNumber();
        } else if ((key == "HController" || key == "PController") && current_) {
            const int controller = whole(t, 1);
            // Only controller values kKeysControl and kTargetControl pass; 2 and 3 are named path
            // alignment and IK in the message. The value is stored either way.
            if (controller != kKeysControl && controller != kTargetControl)
                problem(l + ": the " + (key == "HController" ? "heading" : "pitch") + " is driven by " +
                        (controller == 2 ? "path alignment" : controller == 3 ? "IK" : "an unknown controller") +
                        "; only keys (0) and a target (1) are read");
            (key == "HController" ? current_item().headingController : current_item().pitchController) = controller;
        } else if (key == "BController" && current_) {
            if (whole(t, 1) != kKeysControl)
                problem(l + ": the bank is driven by something other than its keys; not read");
        } else if ((key == "GoalItem" || key == "CtrlPosItem" || key == "CtrlRotItem" || key == "CtrlScaleItem" ||
                    key == "MorphTarget") &&
                   current_) {
            // IK goals, items whose position, rotation or scale follow another, morphs.
            if (t.size() > 1 && t[1] != "-1" && t[1] != "0" && t[1] != "FFFFFFFF" && t[1] != "ffffffff")
                problem(l + ": " + key + " is not read");
        } else if (key == "NodeDisplacement" && current_) {
            if (whole(t, 1) != 0) problem(l + ": node displacement moves the points; not read");
        } else if (key == "ZoomFactor" && inCamera()) {
            current_item().zoomLine = lineNumber();
            // "(envelope)" means the zoom is animated, with its block on the following lines.
            if (t.size() > 1 && t[1] == "(envelope)") {
                if (format2()) {
                    problem(l + ": zoom envelopes of format-2 scenes are not read");
                } else {
                    // Steps onto the block's first line; envelope() then leaves at_ on its "}".
                    ++at_;
                    auto envelope = this->envelope("ZoomFactor");
                    if (envelope) current_item().zoomEnvelope = std::move(*envelope);
                }
            } else {
                // A constant zoom; number() throws if the value is missing.
                current_item().zoom = number(t, 1);
            }
        } else if (key == "FrameSize" || (key == "CustomSize" && format2())) {
            // Both sizes are checked even when the statement ends up ignored, that is when it
            // follows an item that is not a camera.
            const std::array<int, 2> frame{size(t, 1), size(t, 2)};
            if (inCamera()) current_item().frameSize = frame;
            else if (!current_) scene_.sceneFrameSize = frame;
        } else if (key == "PixelAspect" || (key == "CustomPixelRatio" && format2())) {
            const double aspect = number(t, 1);
            if (inCamera()) current_item().pixelAspect = aspect;
            else if (!current_) scene_.scenePixelAspect = aspect;
        } else if (key == "PixelAspectRatio" && format2() && inCamera()) {
            // -1: the custom ratio (CustomPixelRatio); other numbers pick presets not pinned down here.
            if (whole(t, 1) != -1) problem(l + ": a preset pixel aspect of format 2 is not read");
        } else if (key == "UseGlobalResolution" && inCamera()) {
            current_item().useGlobalResolution = whole(t, 1) != 0;
        } else if (key == "Plugin") {
            // Tokens are "Plugin", kind, a field not read here, then the plug-in's name.
            const std::string kind = t.size() > 1 ? t[1] : "";
            const std::string name = t.size() > 3 ? t[3] : "";
            if (kind == "CameraHandler" && inCamera()) {
                current_item().cameraType = name;
                if (name != "Perspective")
                    problem("camera type " + name + "; only the Perspective camera is read");
            } else if (kind == "ItemMotionHandler" && current_) {
                problem("motion plug-in " + name + "; motion plug-ins are not read");
            } else if (kind == "DisplacementHandler" && current_) {
                problem("displacement plug-in " + name + " moves the points; not read");
            }
            // Every Plugin block is skipped, whatever its kind.
            skipPlugin();
        }
        // Anything else is of no use here and skipped.
    }

    // On the bytes as written: their encoding is decided later.
    static std::string ObjectName(const std::string& path) { return FileStem(path); }

    // The next line that isn't blank, from the current one; false at the end.
    bool skipBlank()
    {
        while (at_ < lines_.size() && line(at_).empty()) ++at_;
        // at_ is left on the non-blank line found, or at the end.
        return at_ < lines_.size();
    }

    // "ObjectMotion" on the current line: NumChannels n, then n channels.
    void motion()
    {
        // Built before the cursor moves so messages name the Motion line itself.
        const std::string what = ItemLabel(current_item()) + ": " + line(at_);
        ++at_;
        if (!skipBlank()) fail(at_, what + ": the file ends before NumChannels");
        const std::vector<std::string> t = Tokens(line(at_));
        if (t.empty() || t[0] != "NumChannels")
            fail(at_ + 1, what + ": expected NumChannels, found \"" + line(at_) + "\"");
        const int count = whole(t, 1);
        // Zero channels is allowed and leaves every channel as it was.
        if (count < 0) fail(at_ + 1, "NumChannels should not be negative");
        for (int k = 0; k < count; ++k) {
            ++at_;
            if (!skipBlank())
                fail(at_, what + ": the file ends after " + std::to_string(k) + " of " + std::to_string(count) +
                              " channels");
            const std::vector<std::string> c = Tokens(line(at_));
            if (c.empty() || c[0] != "Channel")
                fail(at_ + 1, what + ": channel " + std::to_string(k + 1) + " of " + std::to_string(count) +
                                  " expected, found \"" + line(at_) + "\"");
            const int channel = whole(c, 1);
            const int channelLine = lineNumber();
            ++at_;
            const std::string label = "channel " + std::to_string(channel) + " (" + ChannelName(channel) + ")";
            // Read before the range check so the cursor passes the block even when the channel
            // number is out of range.
            auto envelope = this->envelope(label);
            if (channel < 0 || channel >= kChannels)
                problem(current_item(), channelLine, label + ": channels 0 to 8 are read");
            else if (envelope) current_item().channels[static_cast<size_t>(channel)] = std::move(*envelope);
        }
    }

    // An envelope block starting on the current line; leaves at_ on its "}".
    // What's wrong inside becomes the item's problem (nullopt returned).
    std::optional<Envelope> envelope(const std::string& label)
    {
        // Blank lines may come between the channel line and its block.
        if (!skipBlank()) fail(at_, label + ": the file ends before its envelope");
        const size_t start = at_;
        // The opening line must tokenise to exactly "{" and "Envelope".
        if (Tokens(line(at_)) != std::vector<std::string>{"{", "Envelope"})
            fail(at_ + 1, label + ": expected \"{ Envelope\", found \"" + line(at_) + "\"");
        const auto closed = blockEnd(start);
        if (!closed)
            fail(start + 1, ItemLabel(current_item()) + ": " + label +
                                ": the envelope is cut short by the end of the file");
        // The cursor is moved to the "}" before any content check, so a bad envelope still leaves
        // at_ where reading can carry on.
        const size_t end = at_ = *closed;
        // Content errors become the item's problem at the given 0-based line (hence + 1), and the
        // envelope is discarded.
        auto bad = [&](size_t line, const std::string& what) {
            problem(current_item(), static_cast<int>(line + 1), label + ": " + what);
            return std::optional<Envelope>();
        };

        Envelope envelope;
        envelope.line = static_cast<int>(start + 1);
        size_t i = start + 1;
        if (i >= end) return bad(start, "the envelope is empty");
        // The first line inside the block is the announced key count.
        const auto count = Whole(line(i));
        if (!count || *count < 0) return bad(i, "\"" + line(i) + "\" is not a key count");
        bool behaviours = false;
        for (++i; i < end; ++i) {
            const std::vector<std::string> t = Tokens(line(i));
            if (t.empty()) continue;
            if (t[0] == "Key") {
                const std::string name = "key " + std::to_string(envelope.keys.size() + 1);
                // Checked before parsing so a key beyond the announced count is refused.
                if (static_cast<long long>(envelope.keys.size()) == *count)
                    return bad(i, "more keys than the " + std::to_string(*count) + " announced");
                // "Key" plus nine numbers: value, time, span type and six span parameters.
                if (t.size() < 10)
                    return bad(i, name + " is cut short: " + std::to_string(t.size() - 1) + " of 9 numbers");
                std::array<double, 9> v{};
                for (size_t k = 0; k < 9; ++k) {
                    const auto n = Number(t[k + 1]);
                    if (!n) return bad(i, name + ": \"" + t[k + 1] + "\" is not a finite number");
                    v[k] = *n;
                }
                Key key;
                key.value = v[0];
                key.time = v[1];
                key.span = SpanNumber(v[2]);
                // The six parameters after the span are copied in order; their meaning depends on
                // the span type.
                for (size_t k = 0; k < 6; ++k) key.p[k] = v[3 + k];
                key.line = static_cast<int>(i + 1);
                // Times must rise strictly; an equal time is refused as well as an earlier one.
                if (!envelope.keys.empty() && !(key.time > envelope.keys.back().time))
                    return bad(i, name + " is not later than the key before it");
                envelope.keys.push_back(key);
            } else if (t[0] == "Behaviors") {
                // Both numbers must parse and be at most 1000 in size, which keeps the later casts
                // to int in range.
                if (t.size() < 3 || !Whole(t[1]) || !Whole(t[2]) || std::abs(*Whole(t[1])) > 1000 ||
                    std::abs(*Whole(t[2])) > 1000)
                    return bad(i, "Behaviors should give two small whole numbers");
                envelope.pre = static_cast<int>(*Whole(t[1]));
                envelope.post = static_cast<int>(*Whole(t[2]));
                behaviours = true;
            } else if (t[0].starts_with("{")) {
                // A nested block (none is known): skip it.
                int depth = 0;
                // Starts on the "{" line itself, so depth reaches 1 there and the break lands on
                // its "}"; the outer loop then moves past it.
                for (; i < end; ++i) {
                    const std::string l = line(i);
                    if (l.starts_with("{")) ++depth;
                    else if (l.starts_with("}") && --depth == 0) break;
                }
            }
        }
        // Fewer keys than announced is refused just as more are.
        if (static_cast<long long>(envelope.keys.size()) < *count)
            return bad(start, "cut short: " + std::to_string(envelope.keys.size()) + " of the " +
                                  std::to_string(*count) + " keys announced");
        // An envelope without Behaviors has no pre or post behaviour and is discarded.
        if (!behaviours) return bad(start, "cut short: no Behaviors line");
        return envelope;
    }

    // The next line's numbers, for format 2's motion blocks.
    std::vector<std::string> nextNumbers(const std::string& what)
    {
        // Advances first, then skips blanks, so each call reads the next non-blank line.
        ++at_;
        if (!skipBlank()) fail(at_, what + ": the file ends inside the motion");
        return Tokens(line(at_));
    }

    // Format 2: "ObjectMotion (unnamed)", the channel count, then per channel
    // the key count and one line a key: value, time in seconds, a span code,
    // tension, continuity, bias. Then "Pre/PostBehavior" with two numbers a
    // channel. Angles in degrees. Inferred from move_x_oldformat_56.lws and
    // its format-5 twin move_x.lws.
    void motionFormat2()
    {
        Item& item = current_item();
        const std::string what = ItemLabel(item) + ": " + line(at_);
        std::vector<std::string> t = nextNumbers(what);
        // One token holding 0 to 9; more channels than kChannels could not be stored.
        if (t.size() != 1 || !Whole(t[0]) || *Whole(t[0]) < 0 || *Whole(t[0]) > kChannels)
            fail(at_ + 1, what + ": expected a channel count of 0 to 9, found \"" + line(at_) + "\"");
        const int count = static_cast<int>(*Whole(t[0]));
        // Filled in full before any channel is stored, because the behaviours come after all the
        // keys.
        std::vector<Envelope> envelopes(static_cast<size_t>(count));
        for (int c = 0; c < count; ++c) {
            Envelope& envelope = envelopes[static_cast<size_t>(c)];
            t = nextNumbers(what);
            envelope.line = lineNumber();
            // The key-count line must be a single whole number; the upper bound only guards the
            // loop.
            const auto keys = t.size() == 1 ? Whole(t[0]) : std::nullopt;
            if (!keys || *keys < 0 || *keys > 1000000)
                fail(at_ + 1, what + ": channel " + std::to_string(c) + ": expected a key count, found \"" +
                                  line(at_) + "\"");
            const std::string label = "channel " + std::to_string(c) + " (" + ChannelName(c) + ")";
            for (long long k = 0; k < *keys; ++k) {
                t = nextNumbers(what);
                const std::string name = label + ", key " + std::to_string(k + 1);
                if (t.size() != 6) fail(at_ + 1, name + ": expected 6 numbers, found \"" + line(at_) + "\"");
                std::array<double, 6> v{};
                // The two-element vector makes number() name the key in its message rather than a
                // keyword.
                for (size_t i = 0; i < 6; ++i) v[i] = number({name, t[i]}, 1);
                Key key;
                // Only heading, pitch and bank convert, so 45 degrees becomes about 0.785398 while
                // positions and scales stay as written.
                key.value = c >= kHeading && c <= kBank ? v[0] * kRadiansPerDegree : v[0];
                key.time = v[1];
                // Every format-2 key is read as TCB; v[2] is only checked below.
                key.span = kSpanTcb;
                // Tension, continuity and bias take the first three parameters, and the rest are
                // zero.
                key.p = {v[3], v[4], v[5], 0, 0, 0};
                key.line = lineNumber();
                if (!envelope.keys.empty() && !(key.time > envelope.keys.back().time))
                    fail(at_ + 1, name + " is not later than the key before it");
                // With a single key the span code is not checked.
                if (v[2] != kFormat2Tcb && *keys > 1)
                    problem(item, key.line,
                            name + ": span code " + t[2] + "; only " + std::to_string(kFormat2Tcb) +
                                " (a TCB span, as its format-5 twin shows) is read in format 2");
                envelope.keys.push_back(key);
            }
        }
        t = nextNumbers(what);
        // Two behaviour numbers per channel after the keyword, so three channels need seven
        // tokens.
        if (t.empty() || t[0] != "Pre/PostBehavior" || t.size() != 1 + 2 * static_cast<size_t>(count))
            fail(at_ + 1, what + ": expected Pre/PostBehavior with " + std::to_string(2 * count) +
                              " numbers, found \"" + line(at_) + "\"");
        for (int c = 0; c < count; ++c) {
            Envelope& envelope = envelopes[static_cast<size_t>(c)];
            for (int side = 0; side < 2; ++side) {
                // Channel c's pre value is token 1 + 2c and its post value 2 + 2c; channel 1's
                // post is t[4].
                const auto b = Whole(t[1 + 2 * static_cast<size_t>(c) + static_cast<size_t>(side)]);
                // Only 1 (constant) is seen; what other numbers mean in format 2 is not pinned down.
                if (!b || (*b != kConstant && envelope.keys.size() > 1))
                    problem(item, lineNumber(),
                            "channel " + std::to_string(c) + " (" + ChannelName(c) + "): " +
                                (side ? "post" : "pre") + " behaviour " + t[1 + 2 * static_cast<size_t>(c) +
                                                                              static_cast<size_t>(side)] +
                                "; only 1 (constant) is read in format 2");
            }
            // Channels from count to 8 keep whatever they held.
            item.channels[static_cast<size_t>(c)] = std::move(envelope);
        }
    }

    void finishBones()
    {
        // Only bones still active at the end of the file raise a problem, and it goes on the
        // owning object at the bone's line.
        for (const Bone& bone : bones_)
            if (bone.active)
                problem(scene_.items[bone.owner], bone.line,
                        "bone \"" + scene_.items[bone.bone].name + "\" deforms it; bones are not read");
    }

    // A recorded bone: the indices of its owner and of the bone itself, its AddBone line and
    // whether it deforms.
    struct Bone {
        size_t owner, bone;
        int line;
        bool active;
    };

    std::filesystem::path file_;
    std::vector<std::string> lines_;
    // The 0-based index of the line being read; statement handlers move it forward over the lines
    // they consume.
    size_t at_ = 0;
    Scene scene_;
    // Index of the last item added; empty before the first one, while statements still set
    // scene-wide values.
    std::optional<size_t> current_;
    std::optional<size_t> owner_;  // the object that bones added now belong to
    std::vector<Bone> bones_;
    // One counter per TypeDigit value 0 to 4, used only for ids the file does not write.
    std::array<uint32_t, 5> counts_{};
};

}  // namespace

// Reads the whole file and parses it as text, with "scene file" naming it in read errors.
Scene ReadScene(const std::filesystem::path& file)
{
    return ReadScene(file, InputFile(file, "scene file").read().text());
}

Scene ReadScene(const std::filesystem::path& file, std::string_view text)
{
    // getline drops each '\n', and Trim removes a '\r' later, so CRLF and LF files read alike.
    std::istringstream in{std::string(text)};
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(std::move(l));
    // The file path is kept for messages and stored in the scene.
    return Reader(file, std::move(lines)).read();
}

}  // namespace viewport_uv::lws
