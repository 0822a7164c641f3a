// Any bytes as a JSON scene file: read as the tool reads it, checked into a
// Scene, and written back as --print-scene writes it. A malformed scene must
// end in one Error line, never in a crash; the written text must read back
// as the same document.
#include "common/error.hpp"
#include "scene/scene.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "scene_fuzz: %s\n%s\n", what, text.substr(0, 2000).c_str());
    std::abort();
}

void CheckLine(const viewport_uv::Error& e)
{
    const std::string line = e.what();
    if (line.empty() || line.find('\n') != std::string::npos) Fail("an error that is not one line:", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace vu = viewport_uv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json doc;
    try {
        doc = vu::ReadSceneDocument("fuzz/scene.json", text);
    } catch (const vu::Error& e) {
        CheckLine(e);
        return 0;
    }
    // As read from a file, and with a flag named as the source of a few
    // fields (the prefix of each error line is chosen by the longest match).
    vu::SceneSource flags{"fuzz/scene.json", {{"viewport", "--view"}, {"viewport.width", "--size"},
                                              {"objects[0]", "--mesh"}, {"camera", "--camera"}}};
    for (const vu::SceneSource& source : {vu::SceneSource{"fuzz/scene.json", {}}, flags}) {
        try {
            const vu::Scene scene = vu::ParseScene(doc, source);
            if (scene.objects.empty() || scene.selection.empty()) Fail("a scene without objects or selection", std::string(text));
            for (const size_t index : scene.selection)
                if (index >= scene.objects.size()) Fail("a selection out of range", std::string(text));
        } catch (const vu::Error& e) {
            CheckLine(e);
        }
    }
    std::string written;
    try {
        written = vu::SceneDocumentText(doc);
    } catch (const nlohmann::json::exception& e) {
        Fail("the document could not be written", e.what());
    }
    nlohmann::json back;
    try {
        back = nlohmann::json::parse(written);
    } catch (const nlohmann::json::exception&) {
        Fail("the written scene does not read back", written);
    }
    if (back != doc) Fail("the written scene reads back as another document", written);
    return 0;
}
