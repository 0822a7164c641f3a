#include "run/outputs.hpp"

#include "common/error.hpp"
#include "common/utf8_path.hpp"
#include "lightwave/lwo_writer.hpp"
#include "obj/obj_writer.hpp"
#include "output/mesh_export.hpp"
#include "pictures/pictures.hpp"
#include "pictures/previews.hpp"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace viewport_uv {

namespace {

// The meshes, the CSV and the SVG stream into their temporary files; the
// pictures are made in memory and written with the rest at commit, where
// every file is renamed into place.
// The baked texture's PNG, encoded once for whichever output needs it first
// (the texture file and the GLB).
struct BakedFile {
    std::once_flag once;
    std::vector<uint8_t> bytes;
};

struct Made {
    const JobResult& result;
    const OutputExtras& extras;
    std::string base;
    int layoutSize;
    std::vector<std::string>& notes;
    size_t rank;  // of the kind: the files come back in the kinds' order
    BakedFile& bakedPng;
    bool bakedFile;  // the baked texture is among the files written

    const std::vector<uint8_t>& bakedBytes() const
    {
        std::call_once(bakedPng.once, [&] {
            bakedPng.bytes = BakedPng(*extras.baked, extras.bakedUnder, extras.bakedSixteenBit);
        });
        return bakedPng.bytes;
    }

    ExportExtras exportExtras(bool texture) const
    {
        ExportExtras e;
        if (extras.visibility) {
            e.seen = extras.visibility->seen;
            e.facing = extras.visibility->facing;
        }
        if (texture && extras.painting) {
            e.texture = extras.painting->bytes;
            e.textureMimeType = extras.painting->mimeType;
        }
        if (texture && extras.baked && extras.bakedUVs) {
            e.ownUVs = extras.bakedUVs;
            e.baked = bakedBytes();
        }
        return e;
    }
};

struct OutputKind {
    const char* name;
    void (*make)(OutputFiles& files, const Made& made);
    int cost;  // rough share of the time at a million points: the largest start first
};

// A thread for making outputs. On POSIX it takes no interruptions: they go
// to the main thread, which the output set's interruption handling expects.
template <class F>
std::jthread StartQuiet(F& work)
{
#ifdef _WIN32
    return std::jthread(work);
#else
    sigset_t all, before;
    sigemptyset(&all);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::jthread started(work);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
#endif
}

// An LWO2 input comes back whole, the maps added to the layer read. The
// weights are WGHT maps, which the surface editor can use as masks. A bake
// is laid on the object's surfaces as a colour layer on its own map.
void MakeLwo(OutputFiles& files, const Made& made)
{
    const JobResult& result = made.result;
    const std::string& base = made.base;
    std::vector<lwo::VertexMap> maps{lwo::UVMap(result.uvs, "viewport")};
    if (const VisibilityMaps* visibility = made.extras.visibility) {
        maps.push_back({"WGHT", "viewport_seen", 1, visibility->seen});
        maps.push_back({"WGHT", "viewport_facing", 1, visibility->facing});
    }
    // With the bake written beside it, the object's surfaces show it on the
    // map it was baked into.
    const std::string bakedName = base + "_baked.png";
    std::optional<lwo::ImageLayer> baked;
    if (made.bakedFile && made.extras.baked && made.extras.bakedUVs)
        baked = lwo::ImageLayer{bakedName, made.extras.bakedUVs->name};
    if (result.lwo)
        files.write(base + ".lwo", [&](ByteSink& out) {
            result.lwo->writeWithMaps(
                result.lwoLayer, maps, [&](std::string_view bytes) { out.put(bytes); }, baked ? &*baked : nullptr);
        }, made.rank);
    else
        files.write(base + ".lwo", [&](ByteSink& out) {
            const LwoOwnTexture own{made.extras.bakedUVs, bakedName};
            const std::vector<uint8_t> bytes =
                LwoBytes(result.mesh, maps, result.lwobSurfaces.get(), baked ? &own : nullptr);
            out.put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }, made.rank);
}

// An OBJ input comes back as its own text with the map written in.
void MakeObj(OutputFiles& files, const Made& made)
{
    const JobResult& result = made.result;
    const std::string& base = made.base;
    files.write(base + ".obj", [&](ByteSink& out) {
        if (result.objText) WriteObjWithMap(out, *result.objText, result.uvs);
        else WriteObj(out, result.mesh, result.uvs);
    }, made.rank);
}

void MakeGlb(OutputFiles& files, const Made& made)
{
    files.write(made.base + ".glb", [&](ByteSink& out) {
        WriteGlb(out, made.result.mesh, made.result.uvs, made.exportExtras(true));
    }, made.rank);
}

void MakeCsv(OutputFiles& files, const Made& made)
{
    files.write(made.base + ".csv", [&](ByteSink& out) { WriteCsv(out, made.result.uvs, made.exportExtras(false)); }, made.rank);
}

void MakeLayout(OutputFiles& files, const Made& made)
{
    const JobResult& result = made.result;
    size_t edges = 0;
    files.add(made.base + "_uv_layout.png", PngBytes(UvLayoutImage(result.mesh, result.uvs, made.layoutSize, &edges)),
              made.rank);
    if (edges > kSvgEdgeLimit && !made.extras.forceSvg) {
        made.notes.push_back("the UV layout's SVG was left out: " + std::to_string(edges) + " edges, more than " +
                             std::to_string(kSvgEdgeLimit) + " that a viewer draws at a usable speed (the PNG has "
                             "them; --force-svg writes it)");
        return;
    }
    files.write(made.base + "_uv_layout.svg",
                [&](ByteSink& out) { WriteUvLayoutSvg(out, result.mesh, result.uvs, made.layoutSize); }, made.rank);
}

void MakeCheck(OutputFiles& files, const Made& made)
{
    const JobResult& result = made.result;
    files.add(made.base + "_check.png",
              ProjectionCheckPng(result.mesh, result.world, result.uvs, *result.projection), made.rank);
}

// Only with a painting: the object from the camera, and from the second eye.
void MakePreviews(OutputFiles& files, const Made& made)
{
    const OutputExtras& extras = made.extras;
    if (!extras.painting) return;
    const JobResult& result = made.result;
    const Image& painting = extras.painting->image();
    const PreviewObject object{result.mesh, result.world, result.uvs};
    files.add(made.base + "_preview_camera.png",
              PngBytes(CameraPreview(object, *result.projection, painting, *extras.occlusion)), made.rank);
    std::optional<Vec3> position;
    double degrees = 35;
    if (extras.previewFrom.size() == 3)
        position = Vec3{extras.previewFrom[0], extras.previewFrom[1], extras.previewFrom[2]};
    else if (extras.previewFrom.size() == 1)
        degrees = extras.previewFrom[0];
    const ViewProjection from =
        PreviewEye(result.view, *result.projection, result.world, degrees, position, painting.width(), painting.height());
    files.add(made.base + "_preview_turned.png",
              PngBytes(OtherViewPreview(object, *result.projection, from, painting, *extras.occlusion)), made.rank);
}

// Only with a bake: the texture, and the layout tinted by where it came from.
void MakeBake(OutputFiles& files, const Made& made)
{
    if (!made.extras.baked) return;
    // The check picture's PNG beside the texture's, the larger.
    auto check = std::async(std::launch::async, [&] { return BakeCheckPng(*made.extras.baked); });
    files.add(made.base + "_baked.png", made.bakedBytes(), made.rank);
    files.add(made.base + "_bake_check.png", check.get(), made.rank);
}

constexpr OutputKind kKinds[] = {{"lwo", MakeLwo, 3},       {"obj", MakeObj, 3},         {"glb", MakeGlb, 3},
                             {"csv", MakeCsv, 1},       {"layout", MakeLayout, 4},   {"check", MakeCheck, 5},
                             {"preview", MakePreviews, 5}, {"bake", MakeBake, 5}};
constexpr size_t kObjRank = 1;
static_assert(std::string_view(kKinds[kObjRank].name) == "obj");

}  // namespace

const std::vector<std::string> kOutputKinds = [] {
    std::vector<std::string> names;
    for (const OutputKind& kind : kKinds) names.push_back(kind.name);
    return names;
}();

std::string OutputBase(const std::string& objectName) { return SafeFileName(objectName); }

// The OBJ output started before the run, and what it came to.
struct RunOutputs::HeadStart {
    std::string name;
    std::promise<const JobResult*> result;
    std::shared_future<const JobResult*> ready = result.get_future().share();
    bool told = false;
    std::exception_ptr error;
    double seconds = 0;  // its own work, the wait for the map left out
    std::jthread thread;
};

RunOutputs::RunOutputs(const std::vector<std::string>& kinds, const std::filesystem::path& folder,
                       const RunInputs& inputs, Progress& progress)
    : chosen_(kinds.begin(), kinds.end()), progress_(progress), files_(folder)
{
    for (const auto& [file, what] : inputs.files) files_.protect(file, what);
    files_.replaceInputs = inputs.replace;
    files_.progress = [this](const std::string& name, uint64_t bytes) {
        if (!showing_) return;  // the run's own line stands until it is done
        const std::lock_guard lock(shown_);
        progress_.show("writing " + name + ": " + std::to_string(bytes >> 20) + " MB");
    };
}

RunOutputs::~RunOutputs()
{
    if (!obj_) return;
    if (!obj_->told) obj_->result.set_exception(std::make_exception_ptr(Error("the run failed")));
    obj_->thread = {};  // joined: its temporary is gone before the set is
}

void RunOutputs::startObj(std::shared_ptr<const ObjText> text, const std::string& objectName)
{
    if (obj_ || !text || !(chosen_.empty() || chosen_.contains("obj")) || std::thread::hardware_concurrency() < 2) return;
    obj_ = std::make_unique<HeadStart>();
    obj_->name = OutputBase(objectName) + ".obj";
    auto work = [this, text = std::move(text), head = obj_.get()] {
        const auto start = StageTimes::Clock::now();
        StageTimes::Clock::duration waited{};
        try {
            files_.write(head->name, [&](ByteSink& out) {
                WriteObjWithMap(out, *text, [&]() -> const UVs& {
                    const auto before = StageTimes::Clock::now();
                    const JobResult* result = head->ready.get();  // throws when the run failed
                    waited = StageTimes::Clock::now() - before;
                    return result->uvs;
                });
            }, kObjRank);
        } catch (...) {
            head->error = std::current_exception();
        }
        head->seconds = std::chrono::duration<double>(StageTimes::Clock::now() - start - waited).count();
    };
    obj_->thread = StartQuiet(work);
}

std::vector<std::filesystem::path> RunOutputs::write(const JobResult& result, const OutputExtras& extras,
                                                     int layoutSize, StageTimes& times, std::vector<std::string>& notes)
{
    const std::string base = OutputBase(result.mesh.name);
    OutputFiles& files = files_;
    showing_ = true;
    // The outputs depend only on the result: they are made side by side,
    // each kind on whichever thread is free, the largest first, each into
    // its own temporaries; the set is committed once all are made.
    std::vector<size_t> todo;
    for (size_t k = 0; k < std::size(kKinds); ++k)
        if ((chosen_.empty() || chosen_.contains(kKinds[k].name)) && !(obj_ && k == kObjRank)) todo.push_back(k);
    std::stable_sort(todo.begin(), todo.end(), [](size_t a, size_t b) { return kKinds[a].cost > kKinds[b].cost; });
    std::vector<std::vector<std::string>> kindNotes(std::size(kKinds));
    std::vector<double> seconds(std::size(kKinds), -1.0);
    std::vector<std::exception_ptr> errors(std::size(kKinds));
    if (obj_) {
        // Named by the object as the run gave it back: the same name it was read under.
        if (obj_->name != base + ".obj")
            throw Error("the object came back from the run as \"" + result.mesh.name + "\", read as another");
        obj_->result.set_value(&result);
        obj_->told = true;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    BakedFile bakedPng;
    const bool bakedFile = chosen_.empty() || chosen_.contains("bake");
    auto work = [&] {
        for (size_t i = next++; i < todo.size() && !failed; i = next++) {
            const size_t k = todo[i];
            const auto start = StageTimes::Clock::now();
            try {
                kKinds[k].make(files, Made{result, extras, base, layoutSize, kindNotes[k], k, bakedPng, bakedFile});
            } catch (...) {
                errors[k] = std::current_exception();
                failed = true;
            }
            seconds[k] = std::chrono::duration<double>(StageTimes::Clock::now() - start).count();
        }
    };
    {
        std::optional<std::jthread> helper;
        if (todo.size() > 1 && std::thread::hardware_concurrency() > 1) helper.emplace(StartQuiet(work));
        work();
    }
    if (obj_) {
        obj_->thread = {};
        errors[kObjRank] = obj_->error;
        seconds[kObjRank] = obj_->seconds;
    }
    // The failure to tell is the one that made the others give up.
    std::exception_ptr first;
    for (const std::exception_ptr& error : errors) {
        if (!error) continue;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            if (!first && !std::string_view(e.what()).ends_with(OutputFiles::kLeftOut)) first = error;
        } catch (...) {
            if (!first) first = error;
        }
    }
    for (const std::exception_ptr& error : errors)
        if (!first && error) first = error;
    if (first) std::rethrow_exception(first);
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        notes.insert(notes.end(), kindNotes[k].begin(), kindNotes[k].end());
        if (seconds[k] >= 0) times.beside(kKinds[k].name, seconds[k]);
    }
    times.lap("make");
    auto written = files.commit();
    times.lap("write");
    return written;
}

}  // namespace viewport_uv
