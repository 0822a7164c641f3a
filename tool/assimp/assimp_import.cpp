// Mesh files read through Assimp: the formats the tool has no reader of its
// own for. Linux links Debian's Assimp, Windows the same sources cross-built
// (scripts/windows-libraries.sh) without Draco.
#include "assimp/assimp_import.hpp"

#include "common/error.hpp"
#include "common/utf8_path.hpp"

#include <assimp/Importer.hpp>
#include <assimp/commonMetaData.h>
#include <assimp/importerdesc.h>
#include <assimp/scene.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace viewport_uv {

namespace {

// Points are compared by the exact bit patterns of their coordinates, so only identical positions
// share a key; non-finite points are rejected before any key is made.
struct PointKey {
    uint32_t x, y, z;
    bool operator==(const PointKey&) const = default;
};

struct PointKeyHash {
    size_t operator()(const PointKey& k) const
    {
        uint64_t h = k.x;
        h = h * 0x9E3779B97F4A7C15ull ^ k.y;
        h = h * 0x9E3779B97F4A7C15ull ^ k.z;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// +0 and -0 are one position.
uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v + 0.0f); }

// Gathers every mesh reached from the node tree into one Mesh. Call walk once on the root, then
// take. Because joined_ lives here, joining works across meshes as well as within one.
class Builder {
public:
    Builder(const aiScene& scene, bool joinCorners, std::string fileName)
        : scene_(scene), join_(joinCorners), file_(std::move(fileName))
    {
    }

    void walk(const aiNode& node, const aiMatrix4x4& parent)
    {
        // Transforms compose parent first, so a mesh's points get its own node's transform and
        // then each ancestor's, with the root's outermost.
        const aiMatrix4x4 transform = parent * node.mTransformation;
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            if (node.mMeshes[i] >= scene_.mNumMeshes) throw Error(file_ + ": a node names a mesh that isn't there");
            add(*scene_.mMeshes[node.mMeshes[i]], transform);
        }
        // The recursion goes as deep as the node tree.
        for (unsigned i = 0; i < node.mNumChildren; ++i) walk(*node.mChildren[i], transform);
    }

    // Moves the mesh out, so call it once, after walk.
    Mesh take() { return std::move(mesh_); }

private:
    void add(const aiMesh& source, const aiMatrix4x4& transform)
    {
        const bool identity = transform.IsIdentity();
        // Maps this mesh's vertex indices to point indices in the combined mesh, so its faces can
        // be renumbered.
        std::vector<uint32_t> pointOf(source.mNumVertices);
        for (unsigned v = 0; v < source.mNumVertices; ++v) {
            aiVector3D p = source.mVertices[v];
            if (!identity) p = transform * p;
            // The z coordinate is negated here, and each face's corners are pushed in reverse
            // order below. The two mirrorings together keep each polygon's front on the same side.
            const std::array<float, 3> point{p.x, p.y, -p.z};
            if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]))
                throw Error(file_ + ": point " + std::to_string(v) + " has no finite position");
            if (join_) {
                const PointKey key{Bits(point[0]), Bits(point[1]), Bits(point[2])};
                // A new position gets the index it is about to receive. A repeated one keeps its
                // first index: two vertices at (1, 2, 3) in different meshes both map to one
                // point.
                const auto [it, added] = joined_.try_emplace(key, static_cast<uint32_t>(mesh_.pointCount()));
                if (added) mesh_.addPoint(point);
                pointOf[v] = it->second;
            } else {
                pointOf[v] = static_cast<uint32_t>(mesh_.pointCount());
                mesh_.addPoint(point);
            }
        }
        // The first UV channel, per corner; meshes without one leave NaN.
        const aiVector3D* uv = source.mTextureCoords[0];
        // Only one UV map is ever made, by the first mesh that has channel 0. That mesh's channel
        // name is the one kept.
        if (uv && mesh_.uvMaps.empty()) {
            const aiString* name = source.HasTextureCoordsName(0) ? source.GetTextureCoordsName(0) : nullptr;
            mesh_.uvMaps.push_back({name && name->length ? name->C_Str() : "UV channel 0", {}});
        }
        const float none = std::numeric_limits<float>::quiet_NaN();
        for (unsigned f = 0; f < source.mNumFaces; ++f) {
            const aiFace& face = source.mFaces[f];
            // Empty faces add no polygon at all.
            if (face.mNumIndices == 0) continue;
            // The list starts at 0 once, and each face appends its end. A triangle followed by a
            // quad gives 0, 3, 7.
            if (mesh_.polygonStart.empty()) mesh_.polygonStart.push_back(0);
            for (unsigned k = face.mNumIndices; k-- > 0;) {
                if (face.mIndices[k] >= source.mNumVertices)
                    throw Error(file_ + ": a face names a point that isn't there");
                mesh_.corners.push_back(pointOf[face.mIndices[k]]);
                if (!mesh_.uvMaps.empty()) {
                    auto& map = mesh_.uvMaps.front().corners;
                    // This pads with NaN for corners that came before the map existed, so UV index
                    // keeps matching corner index. If a first mesh without UVs gave 6 corners, the
                    // map holds 6 NaN pairs before the first corner with a UV.
                    map.resize(mesh_.corners.size() - 1, {none, none});
                    // uv is null for a mesh without channel 0 that comes after the map was made.
                    map.push_back(uv ? std::array<float, 2>{uv[face.mIndices[k]].x, uv[face.mIndices[k]].y}
                                     : std::array<float, 2>{none, none});
                }
            }
            mesh_.polygonStart.push_back(static_cast<uint32_t>(mesh_.corners.size()));
        }
    }

    const aiScene& scene_;
    bool join_;
    std::string file_;
    Mesh mesh_;
    std::unordered_map<PointKey, uint32_t, PointKeyHash> joined_;
};

// The importer as Assimp names it: the format the file says it is, where
// the importer records it, else the importer of the file's extension.
std::string ImporterName(const Assimp::Importer& importer, const aiScene& scene, const std::filesystem::path& file)
{
    aiString format;
    if (scene.mMetaData && scene.mMetaData->Get(AI_METADATA_SOURCE_FORMAT, format) && format.length > 0)
        return format.C_Str();
    std::string extension = Utf8(file.extension());
    // Drops the leading dot: ".glb" becomes "glb".
    if (!extension.empty()) extension.erase(0, 1);
    const size_t index = importer.GetImporterIndex(extension.c_str());
    // An index of -1 means no importer claims the extension.
    if (const aiImporterDesc* desc = index == static_cast<size_t>(-1) ? nullptr : importer.GetImporterInfo(index))
        return desc->mName;
    return "importer";
}

}  // namespace

Mesh ImportWithAssimp(const std::filesystem::path& file, bool joinCorners, std::string* importerName)
{
    // Assimp takes UTF-8 names on Windows too.
    const std::string shown = Utf8(file);
    Assimp::Importer importer;
    // No post-processing: nothing split, joined or triangulated beyond what
    // the reader itself does.
    const aiScene* scene = importer.ReadFile(shown, 0);
    if (!scene) {
        std::string why = importer.GetErrorString();
#ifdef QK_ASSIMP_WITHOUT_DRACO
        if (why.find("Draco mesh compression not supported") != std::string::npos)
            throw Error(shown + ": the file's meshes are Draco-compressed, which this build's glTF reader can't "
                                "decode; the Linux build of viewport-uv reads them");
#endif
        // Newlines are flattened so the message stays on one line.
        std::replace(why.begin(), why.end(), '\n', ' ');
        throw Error(shown + ": not a mesh file Assimp can read (" + why + ")");
    }
    // walk starts at the root node, so a scene without one can't be read.
    if (!scene->mRootNode) throw Error(shown + ": the mesh file holds no object");

    if (importerName) *importerName = ImporterName(importer, *scene, file);
    Builder builder(*scene, joinCorners, shown);
    // The root starts from the identity matrix.
    builder.walk(*scene->mRootNode, aiMatrix4x4());
    Mesh mesh = builder.take();
    // Corners added after the last mesh with UVs were never padded inside add. This fills them
    // with NaN, so the map matches the corner count.
    for (CornerUVMap& map : mesh.uvMaps) map.corners.resize(mesh.corners.size(), {std::nanf(""), std::nanf("")});
    return mesh;
}

}  // namespace viewport_uv
