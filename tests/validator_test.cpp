// The stand-in host's guards and the validator notice a module that breaks
// the host's contract: a fixture module file with one command per misdeed.
#include "test_scene.hpp"
#include "validator.hpp"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

struct Misdeed {
    const char* command;
    const char* noticed;  // part of the first problem reported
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
    standin::RunningModule running(qktest::FixtureFile("fixture_misbehaving.p"), "CommandSequence", m.command);

    const standin::ActivationAudit audit(host);
    const int result = running.run(host);
    const std::vector<std::string> problems = audit.check(host, LWMODCOMMAND_VERSION, result);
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
        std::string name = p.param.command;
        std::erase(name, '-');
        return name;
    });

}  // namespace
