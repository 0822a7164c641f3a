// The seeded soak: rounds of random scenes and fault combinations
// (random_scene.hpp) on one loaded module file, one to four activations a
// round, each audited against the host's contract. Every round is drawn from
// (seed, round number) alone, so a failure names both and replays alone:
//   QK_SOAK_SEED=<seed> QK_SOAK_FIRST_ROUND=<round> QK_SOAK_ACTIVATIONS=1 soak_test
// What the module keeps between activations (the interface service) comes
// from the rounds before; the audit holds either way.
// QK_SOAK_ACTIVATIONS sets how many activations to run (CI runs a modest
// count, the long run many more); the module file is loaded anew every 1,000
// rounds, as a host does when it reloads plug-ins.
// Random point counts ask for large buffers all the time; under ASan
// anything above 64 MiB (8 Mi points) is refused.
#define QK_ASAN_MAX_ALLOCATION_MB "64"
#include "allocation_limit.hpp"
#include "random_scene.hpp"
#include "test_scene.hpp"
#include "validator.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

uint64_t FromEnvironment(const char* name, uint64_t otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? std::stoull(value, nullptr, 0) : otherwise;
}

TEST(Soak, RandomScenesAndFaultsKeepTheHostsContract)
{
    qktest::AllocationLimit::On();
    const uint64_t seed = FromEnvironment("QK_SOAK_SEED", 20240611);
    const uint64_t activations = FromEnvironment("QK_SOAK_ACTIVATIONS", 100000);
    const uint64_t firstRound = FromEnvironment("QK_SOAK_FIRST_ROUND", 0);
    std::cout << "soak: seed " << seed << ", " << activations << " activations from round " << firstRound
              << std::endl;
    RecordProperty("seed", std::to_string(seed));

    std::unique_ptr<standin::RunningModule> running;
    uint64_t done = 0, edits = 0, written = 0, round = firstRound;
    for (; done < activations; ++round) {
        if (!running || (round - firstRound) % 1000 == 0) {
            running.reset();
            running = std::make_unique<standin::RunningModule>(qktest::ModuleFile());
        }
        std::seed_seq roundSeed{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                                static_cast<uint32_t>(round), static_cast<uint32_t>(round >> 32)};
        standin::RandomSource src(roundSeed);
        standin::Host host;
        host.recordCalls = false;
        standin::RandomScene(src, host);
        const int count = src.ConsumeIntegralInRange<int>(1, 4);
        for (int a = 0; a < count && done < activations; ++a, ++done) {
            standin::RandomFaults(src, host);
            const int version = standin::RandomVersion(src);
            const standin::ActivationAudit audit(host);
            const int result = running->run(host, version);
            ASSERT_THAT(audit.check(host, version, result), testing::IsEmpty())
                << "QK_SOAK_SEED=" << seed << " QK_SOAK_FIRST_ROUND=" << round << ", activation " << a
                << " of the round";
            edits += host.log().editsGiven;
        }
        written += host.count(standin::Op::PntVMap);
    }
    std::cout << "soak: " << done << " activations in " << round - firstRound << " rounds, " << edits
              << " edits, " << written << " values written" << std::endl;
    RecordProperty("activations", std::to_string(done));
    // The mix reaches the pass, not only the refusals.
    if (activations >= 1000) {
        EXPECT_GT(edits, activations / 4);
        EXPECT_GT(written, activations);
    }
}

}  // namespace
