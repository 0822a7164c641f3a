// Old LightWave objects (LWOB, LightWave 5 and before), read by the tool
// itself on every build: the points, the polygons with their surfaces, and
// the surfaces' names. Detail polygons, curves and patches have no place in
// the mesh; they are skipped and counted in the notes. LWOB has no vertex
// maps, so such an object is written back as a new LWO2 file.
#pragma once

#include "common/mesh.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace viewport_uv {

struct LwobObject {
    Mesh mesh;
    std::vector<std::string> surfaces;     // SRFS, in file order
    std::vector<uint16_t> polygonSurface;  // per polygon, an index into surfaces
    std::vector<std::string> notes;        // what was skipped, for the run summary
};

// "FORM", a size, "LWOB": a file's first 12 bytes.
bool IsLwob(std::span<const uint8_t> head);
bool IsLwobFile(const std::filesystem::path& file);

// Throws Error "shown: CHUNK at offset N: what" for a file that isn't well
// formed. The first takes the file's bytes as read; the second reads it.
LwobObject ParseLwob(std::span<const uint8_t> bytes, const std::string& shown);
LwobObject ReadLwob(const std::filesystem::path& file);

}  // namespace viewport_uv
