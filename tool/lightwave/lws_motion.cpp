/*
 * Works out where scene items stand at a time by following their parents and targets. Each public
 * function builds a fresh Motion for one scene and time. world multiplies the parent chain's
 * matrix by the item's own composed matrix. placement reads each channel from its envelope, or
 * uses a default when the channel has none, and for aimed items replaces heading and/or pitch with
 * the angles toward the target. Guard keeps the items and stages under way on open_, so a chain of
 * parents or targets that returns to one throws instead of recursing without end. EnvelopeValue
 * rewraps envelope faults as Error naming the item and line.
 */
#include "lightwave/lws_motion.hpp"

#include "common/error.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

namespace viewport_uv::lws {

namespace {

std::string Hex(uint32_t id)
{
    char hex[9];
    // Item ids appear in messages as eight upper-case hex digits.
    std::snprintf(hex, sizeof hex, "%08X", id);
    return hex;
}

// Channels at kScaleX or above default to 1 (unit scale); the others default to 0.
double ChannelDefault(int channel) { return channel >= kScaleX ? 1.0 : 0.0; }

// Walks parents and targets, refusing a loop among them.
class Motion {
public:
    Motion(const Scene& scene, double time) : scene_(scene), time_(time) {}

    Matrix34 world(size_t index)
    {
        const Guard guard(*this, index, kWorld);
        const Placement p = placement(index);
        return Multiply(parentWorld(index), Compose(p.position, p.rotation, p.scale, scene_.items[index].pivot));
    }

    Matrix34 parentWorld(size_t index)
    {
        const Item& item = scene_.items[index];
        // An item without a parent sits directly in world space.
        if (!item.parent) return kIdentity;
        const size_t parent = find(*item.parent, item, "ParentItem", item.parentLine);
        if (scene_.items[parent].type == ItemType::Bone)
            throw Error(ItemError(scene_, item, "its parent is a bone; bones are not read", item.parentLine));
        return world(parent);
    }

    Placement placement(size_t index)
    {
        const Guard guard(*this, index, kPlacement);
        const Item& item = scene_.items[index];
        // A fault noted while reading the item is raised only when its placement is actually
        // needed.
        if (!item.problem.what.empty()) throw Error(ItemError(scene_, item, item.problem.what, item.problem.line));
        Placement p;
        for (int c = 0; c < 3; ++c) {
            p.position[static_cast<size_t>(c)] = channel(item, kPositionX + c);
            p.scale[static_cast<size_t>(c)] = channel(item, kScaleX + c);
        }
        p.rotation[2] = channel(item, kBank);
        // A target sets heading and pitch unless a controller line keeps them on their keys.
        const bool aimHeading = item.headingController ? *item.headingController == kTargetControl : bool(item.target);
        // A controller line decides on its own; without one, a TargetItem alone turns on aiming.
        const bool aimPitch = item.pitchController ? *item.pitchController == kTargetControl : bool(item.target);
        if ((aimHeading || aimPitch) && !item.target)
            throw Error(ItemError(scene_, item, "its heading or pitch points at a target, but it has no TargetItem"));
        if (aimHeading || aimPitch) {
            const Vec3 position = p.position;
            const size_t target = find(*item.target, item, "TargetItem", item.targetLine);
            if (target == index) throw Error(ItemError(scene_, item, "it aims at itself", item.targetLine));
            // Both pivots in world coordinates; the aim is expressed in the
            // parent's frame, where the item's own rotation acts.
            const Matrix34 parent = parentWorld(index);
            // The eye is the item's pivot in world space; the goal is the target's pivot, placed
            // through its own parents.
            const Vec3 eye = Apply(parent, position);
            const Vec3 goal = Apply(parentWorld(target), placement(target).position);
            const Vec3 d{goal[0] - eye[0], goal[1] - eye[1], goal[2] - eye[2]};
            if (d[0] == 0 && d[1] == 0 && d[2] == 0)
                throw Error(ItemError(scene_, item, "its target stands where it stands at this frame; no direction to aim",
                                      item.targetLine));
            // The world direction is brought into the parent's frame, where the item's heading and
            // pitch act.
            const auto local = SolveLinear(parent, d);
            if (!local) throw Error(ItemError(scene_, item, "its parents' scale is zero; it can't aim", item.targetLine));
            const auto aim = AimAngles(*local);
            p.rotation[0] = aimHeading ? aim[0] : channel(item, kHeading);
            p.rotation[1] = aimPitch ? aim[1] : channel(item, kPitch);
        } else {
            p.rotation[0] = channel(item, kHeading);
            p.rotation[1] = channel(item, kPitch);
        }
        return p;
    }

private:
    enum Stage : size_t { kWorld = 0, kPlacement = 1 };

    // Marks an item's world matrix or placement as being worked out while in
    // scope: meeting it again is a loop.
    class Guard {
    public:
        Guard(Motion& motion, size_t index, Stage stage) : motion_(motion)
        {
            // Each item has two distinct keys, for example item 3 has 6 for world and 7 for
            // placement. world(i) itself needs placement(i), and that must not count as a loop.
            const size_t key = 2 * index + stage;
            for (size_t open : motion.open_)
                if (open == key)
                    throw Error(ItemError(motion.scene_, motion.scene_.items[index],
                                          "its parents and targets form a loop"));
            motion.open_.push_back(key);
        }
        // Guards nest strictly, so the last entry is always this guard's own, including during
        // unwinding after a throw.
        ~Guard() { motion_.open_.pop_back(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Motion& motion_;
    };

    double channel(const Item& item, int c)
    {
        const auto& envelope = item.channels[static_cast<size_t>(c)];
        if (!envelope) return ChannelDefault(c);
        return EnvelopeValue(scene_, item, *envelope, "channel " + std::to_string(c) + " (" + ChannelName(c) + ")",
                             time_);
    }

    size_t find(uint32_t id, const Item& item, const char* key, int line) const
    {
        for (size_t i = 0; i < scene_.items.size(); ++i)
            if (scene_.items[i].id == id) return i;
        throw Error(ItemError(scene_, item, std::string(key) + " " + Hex(id) + ": no such item", line));
    }

    const Scene& scene_;
    double time_;
    std::vector<size_t> open_;
};

}  // namespace

double EnvelopeValue(const Scene& scene, const Item& item, const Envelope& envelope, const std::string& what,
                     double time)
{
    try {
        return Evaluate(envelope, time);
    } catch (const EnvelopeError& e) {
        // Faults on a key point at that key's line; envelope-wide ones (kNoKey) point at the
        // envelope's first line.
        const int line = e.key() < envelope.keys.size() ? envelope.keys[e.key()].line : envelope.line;
        throw Error(ItemError(scene, item, what + ", " + e.what(), line));
    }
}

Placement ItemPlacement(const Scene& scene, size_t item, double time)
{
    // A fresh Motion starts with an empty open_ list, so separate calls share no loop state.
    Motion motion(scene, time);
    return motion.placement(item);
}

Matrix34 WorldMatrix(const Scene& scene, size_t item, double time)
{
    Motion motion(scene, time);
    return motion.world(item);
}

Matrix34 ParentMatrix(const Scene& scene, size_t item, double time)
{
    Motion motion(scene, time);
    return motion.parentWorld(item);
}

}  // namespace viewport_uv::lws
