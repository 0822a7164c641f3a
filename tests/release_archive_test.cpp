// The module as users get it: loaded from the unpacked release archive (the
// ReleaseArchive fixture unpacks it) and run once through the stand-in host,
// in a camera view, with the activation audited.
#include "test_scene.hpp"
#include "validator.hpp"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

TEST(ReleaseArchive, ModuleFromTheArchiveWritesTheCameraFrameUVs)
{
    const std::filesystem::path file = QK_RELEASE_MODULE;
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file << " is not unpacked";

    standin::Host host;
    standin::Object object;
    object.name = "three";
    // Window positions (the plain projection passes x and y through): the
    // left end, the centre and the right end of a 16:9 render frame fitted
    // into 800 x 600, which spans the full width and is 450 high, from y 75.
    object.points = {{0, 75, 0}, {400, 300, 0}, {800, 525, 0}};
    host.select({host.addObject(std::move(object))});
    qktest::UsePlainView(host, 800, 600);
    host.viewport.type = LVVIEWT_CAMERA;
    host.frameWidth = 1920;
    host.frameHeight = 1080;

    standin::RunningModule running(file);
    const standin::ActivationAudit audit(host);
    const int result = running.run(host);
    EXPECT_EQ(result, AFUNC_OK);
    EXPECT_THAT(audit.check(host, LWMODCOMMAND_VERSION, result), testing::IsEmpty());

    const standin::VMap* map = host.objects[0].findVMap(LWVMAP_TXUV, "viewport");
    ASSERT_NE(map, nullptr);
    const float expected[3][2] = {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}};
    for (size_t i = 0; i < 3; ++i) {
        const float* uv = map->value(i);
        ASSERT_NE(uv, nullptr) << "point " << i;
        EXPECT_EQ(uv[0], expected[i][0]) << "u of point " << i;
        EXPECT_EQ(uv[1], expected[i][1]) << "v of point " << i;
    }
}

}  // namespace
