// The stand-in host's guards and the validator notice a module that breaks
// the host's contract: a fixture module file with one command per misdeed.
#include "test_scene.hpp"
#include "validator.hpp"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

// One misdeed of the misbehaving fixture module and the text that must appear in the first problem
// reported for it.
struct Misdeed {
    const char* command;
    const char* noticed;  // part of the first problem reported
    // Only the no-area case changes this, passing 0 so the viewport is 0 x 600.
    int viewportWidth = 800;
    friend void PrintTo(const Misdeed& m, std::ostream* out) { *out << m.command; }
};

class Notices : public testing::TestWithParam<Misdeed> {};

TEST_P(Notices, TheMisdeed)
{
    const Misdeed& m = GetParam();
    standin::Host host;
    host.select({qktest::AddThreePointObject(host)});
    qktest::UsePlainView(host, m.viewportWidth, 600);
    // The command string picks which misdeed the fixture module acts out during this run.
    standin::RunningModule running(qktest::FixtureFile("fixture_misbehaving.p"), "CommandSequence", m.command);

    // The audit is taken from the host before the run, so check() can compare the host after the
    // run against it.
    const standin::ActivationAudit audit(host);
    const int result = running.run(host);
    const std::vector<std::string> problems = audit.check(host, LWMODCOMMAND_VERSION, result);
    // Only the first problem is matched, so problems that follow on from the misdeed do not
    // matter.
    ASSERT_FALSE(problems.empty());
    EXPECT_THAT(problems.front(), HasSubstr(m.noticed));
}

INSTANTIATE_TEST_SUITE_P(
    Misdeeds, Notices,
    testing::Values(Misdeed{"writes-selection", "selection array"},
                    Misdeed{"writes-before-selection", "selection array"},
                    Misdeed{"writes-past-viewport-record", "viewport service record or its guards"},
                    Misdeed{"writes-edit-state", "mesh edit record"},
                    Misdeed{"writes-mesh-record", "mesh info record"},
                    Misdeed{"writes-past-command-record", "command record or its guards"},
                    Misdeed{"invents-a-point", "a point the scan did not deliver"},
                    Misdeed{"ends-the-edit-twice", "done: not an open edit"},
                    Misdeed{"never-ends-the-edit", "edit still open"},
                    Misdeed{"keeps-the-mesh", "mesh infos not given back"},
                    Misdeed{"shares-rect-outputs", "rect: outputs not four separate ints"},
                    Misdeed{"null-project-output", "project: no world position, or outputs"},
                    Misdeed{"wrong-value", "point 0: stored (0, 0), want (0, 1)"},
                    Misdeed{"writes-after-no-area", "written in a viewport of 0 x 600", 0}),
    [](const auto& p) {
        // Test names may not contain hyphens, so they are removed: "writes-selection" becomes
        // "writesselection".
        std::string name = p.param.command;
        std::erase(name, '-');
        return name;
    });

// A large object's values are checked in two halves side by side: a sound
// run has no findings, and values spoiled after it, in both halves, are
// each found once, in point order.
TEST(AuditOfALargeObject, FindsEveryWrongValueInPointOrder)
{
    constexpr size_t kPoints = 100000;
    standin::Host host;
    standin::Object object;
    object.name = "large";
    // Coordinates wrap at 800 and 600, so every point falls inside the plain view.
    for (size_t i = 0; i < kPoints; ++i) object.points.push_back({static_cast<float>(i % 800), static_cast<float>(i % 600), 0});
    host.select({host.addObject(std::move(object))});
    qktest::UsePlainView(host);
    standin::RunningModule running(qktest::ModuleFile());
    const standin::ActivationAudit audit(host);
    const int result = running.run(host);
    // A sound run of the real module must produce no findings at all before any value is spoiled.
    ASSERT_THAT(audit.check(host, LWMODCOMMAND_VERSION, result), testing::IsEmpty());

    standin::VMap* map = nullptr;
    for (standin::VMap& m : host.objects[0].vmaps)
        if (m.name == "viewport") map = &m;
    ASSERT_NE(map, nullptr);
    // 49999 and 50000 lie on either side of the middle of 100000, where the halves meet; 3 and the
    // last point test both ends.
    const size_t spoiled[] = {3, 49999, 50000, 77777, kPoints - 1};
    // Values are stored two floats per point, so index 2 * p is point p's u, and adding 1 spoils
    // only that point.
    for (const size_t p : spoiled) map->values[2 * p] += 1.0f;
    const std::vector<std::string> problems = audit.check(host, LWMODCOMMAND_VERSION, result);
    // Exactly one problem per spoiled point: none is missed and none is reported twice by the two
    // halves.
    ASSERT_EQ(problems.size(), std::size(spoiled));
    for (size_t k = 0; k < std::size(spoiled); ++k)
        EXPECT_THAT(problems[k], testing::StartsWith("object 0 point " + std::to_string(spoiled[k]) + ": stored ("));
}

}  // namespace
