/*
 * Turns a mesh file into a MeshFile. LWO2 objects go to LwoFile, which is kept beside the mesh,
 * and OBJ text goes to ParseObj, with the text kept. Every other format goes through Assimp, with
 * no post-processing. For those, Builder walks the node tree from the root, composing transforms,
 * and appends each mesh a node names to one Mesh. When the file's extension is .lwo or .lxo,
 * vertices at bit-identical positions become one point through a map that all of the file's meshes
 * share.
 */
#include "mesh_import.hpp"

#include "error.hpp"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <fstream>
#include <unordered_map>

namespace viewport_uv {

namespace {

struct PointKey {
    uint32_t x, y, z;
    bool operator==(const PointKey&) const = default;
};

struct PointKeyHash {
    size_t operator()(const PointKey& k) const
    {
        // Mixes the three bit patterns by multiply-then-xor with a 64-bit odd constant, then folds
        // the high bits down so the low bits a bucket index uses depend on all three.
        uint64_t h = k.x;
        h = h * 0x9E3779B97F4A7C15ull ^ k.y;
        h = h * 0x9E3779B97F4A7C15ull ^ k.z;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// +0 and -0 are one position.
uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v + 0.0f); }

class Builder {
public:
    Builder(const aiScene& scene, bool joinCorners, std::string fileName)
        : scene_(scene), join_(joinCorners), file_(std::move(fileName))
    {
    }

    void walk(const aiNode& node, const aiMatrix4x4& parent)
    {
        // The parent's matrix multiplies first, so a child's points pass through its own
        // transform, then each ancestor's in turn.
        const aiMatrix4x4 transform = parent * node.mTransformation;
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            if (node.mMeshes[i] >= scene_.mNumMeshes) throw Error(file_ + ": a node names a mesh that isn't there");
            add(*scene_.mMeshes[node.mMeshes[i]], transform);
        }
        for (unsigned i = 0; i < node.mNumChildren; ++i) walk(*node.mChildren[i], transform);
    }

    Mesh take() { return std::move(mesh_); }

private:
    void add(const aiMesh& source, const aiMatrix4x4& transform)
    {
        const bool identity = transform.IsIdentity();
        std::vector<uint32_t> pointOf(source.mNumVertices);
        for (unsigned v = 0; v < source.mNumVertices; ++v) {
            aiVector3D p = source.mVertices[v];
            if (!identity) p = transform * p;
            // Z is negated here and each face's corners are taken back to front below; together
            // they turn Assimp's right-handed, counter-clockwise data into Layout's axes and
            // clockwise fronts.
            const std::array<float, 3> point{p.x, p.y, -p.z};
            if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]))
                throw Error(file_ + ": point " + std::to_string(v) + " has no finite position");
            if (join_) {
                const PointKey key{Bits(point[0]), Bits(point[1]), Bits(point[2])};
                // try_emplace keeps the index of the first point at a position; a later vertex
                // with the same bits reuses it and adds nothing, so points are numbered in order
                // of first appearance across all meshes.
                const auto [it, added] = joined_.try_emplace(key, static_cast<uint32_t>(mesh_.pointCount()));
                if (added) mesh_.addPoint(point);
                pointOf[v] = it->second;
            } else {
                pointOf[v] = static_cast<uint32_t>(mesh_.pointCount());
                mesh_.addPoint(point);
            }
        }
        for (unsigned f = 0; f < source.mNumFaces; ++f) {
            const aiFace& face = source.mFaces[f];
            if (face.mNumIndices == 0) continue;
            // polygonStart is a leading 0 then one end offset per polygon, so a file whose faces
            // are all empty leaves it empty.
            if (mesh_.polygonStart.empty()) mesh_.polygonStart.push_back(0);
            // Counting k down stores a face 0,1,2 as 2,1,0; each index is checked against this
            // mesh's vertex count before pointOf is read.
            for (unsigned k = face.mNumIndices; k-- > 0;) {
                if (face.mIndices[k] >= source.mNumVertices)
                    throw Error(file_ + ": a face names a point that isn't there");
                mesh_.corners.push_back(pointOf[face.mIndices[k]]);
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

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool JoinsCorners(const std::filesystem::path& file)
{
    const std::string ext = Lower(file.extension().string());
    return ext == ".lwo" || ext == ".lxo";
}

MeshFile LwoLayerMesh(std::shared_ptr<const LwoFile> lwo, const std::string& name, std::optional<int> layerNumber)
{
    MeshFile read;
    if (lwo->layers().empty()) throw Error(lwo->shown() + ": the object has no points");
    // Without a layer number the first layer is used; the error prefix shows the layer's own
    // number, not its index.
    const size_t layer = layerNumber ? lwo->layerIndex(*layerNumber) : 0;
    LwoGeometry geometry = lwo->geometry(layer);
    const std::string where = lwo->shown() + ": layer " + std::to_string(lwo->layers()[layer].number);
    if (geometry.positions.empty()) throw Error(where + " has no points");
    // Positions are flat x,y,z triples, so a bad value at i = 7 is reported as point 2.
    for (size_t i = 0; i < geometry.positions.size(); ++i)
        if (!std::isfinite(geometry.positions[i]))
            throw Error(where + ": point " + std::to_string(i / 3) + " has no finite position");
    read.mesh.name = name;
    read.mesh.positions = std::move(geometry.positions);
    read.mesh.corners = std::move(geometry.corners);
    // No polygons: no offsets at all, as Mesh keeps it.
    if (geometry.polygonStart.size() > 1) read.mesh.polygonStart = std::move(geometry.polygonStart);
    read.lwo = std::move(lwo);
    read.lwoLayer = layer;
    return read;
}

MeshFile ReadMeshFile(const std::filesystem::path& file, const std::string& name,
                      const ReadProgress& progress, std::optional<int> layer)
{
    const std::string shown = file.string();
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) throw Error(shown + ": no such mesh file");
    if (!std::filesystem::is_regular_file(status)) throw Error(shown + ": not a mesh file (not a regular file)");
    // Opening the file up front means an unreadable file gets this message before its format is
    // checked.
    if (!std::ifstream(file, std::ios::binary)) throw Error(shown + ": the mesh file can't be read");

    if (IsLwo2File(file)) return LwoLayerMesh(std::make_shared<const LwoFile>(LwoFile::Read(file)), name, layer);
    if (layer) throw Error(shown + ": not an LWO2 object, so it has no layers to pick from");

    if (Lower(file.extension().string()) == ".obj") {
        MeshFile read;
        // Labels each stage's progress with its name; with no progress callback the reader gets an
        // empty one.
        auto stage = [&](const char* what) -> SourceText::Progress {
            if (!progress) return {};
            return [&progress, what](uint64_t done, uint64_t total) { progress(what, done, total); };
        };
        auto text = std::make_shared<SourceText>(SourceText::Read(file, stage("reading")));
        read.mesh = ParseObj(*text, shown, stage("scanning"));
        read.mesh.name = name;
        read.objText = std::move(text);
        return read;
    }

    Assimp::Importer importer;
    // No post-processing: nothing split, joined or triangulated beyond what
    // the reader itself does.
    const aiScene* scene = importer.ReadFile(shown, 0);
    if (!scene) {
        std::string why = importer.GetErrorString();
        // Assimp's message may span lines; flattening it keeps the Error on one line.
        std::replace(why.begin(), why.end(), '\n', ' ');
        throw Error(shown + ": not a mesh file Assimp can read (" + why + ")");
    }
    if (!scene->mRootNode) throw Error(shown + ": the mesh file holds no object");

    Builder builder(*scene, JoinsCorners(file), shown);
    // A default-constructed aiMatrix4x4 is the identity, so the root node's own transform is the
    // first one applied.
    builder.walk(*scene->mRootNode, aiMatrix4x4());
    Mesh mesh = builder.take();
    mesh.name = name;
    if (mesh.pointCount() == 0) throw Error(shown + ": the mesh has no points");
    return {std::move(mesh), nullptr};
}

}  // namespace viewport_uv
