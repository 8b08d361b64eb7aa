// A session that keeps its answers, as a filing's does, against one that asks the engine every
// time: random interleavings of the writes a filing makes through its session and the reads it
// repeats. After every step both sessions answer every read alike; between two filings another
// client changes the engine, and the next filing sees the change. PVO_KEPT_SEEDS=N runs N seeds
// (default 4); PVO_KEPT_SEED=S runs seed S alone.
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "records/tests/session_fixture.h"

namespace keptanswers {

using Read = std::function<std::string(Qvrinterfaces&)>;

// What a call gave: its answer, or the text it threw.
std::string outcome(const Read& read, Qvrinterfaces& s) {
    try {
        return "= " + read(s);
    } catch (const QvrError& e) {
        return "! " + std::string(e.what());
    }
}

std::string num(std::int32_t n) { return std::to_string(n); }

class World {
public:
    explicit World(unsigned seed) : rng_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    template <class T>
    const T& any(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(pick(static_cast<int>(from.size())))];
    }

    // Components to ask about: the seed's folders and records, those made since, and one that
    // never exists.
    std::vector<std::int32_t> components{601, 602, 1001, 1004, 1005, 999999};
    std::vector<std::int32_t> made;
    std::vector<std::string> names{"Invoice 17", "Invoice 17 corrected", "Contract A", "Nothing here"};
    int counter = 0;

    Read read() {
        const std::int32_t id = any(components);
        const std::int32_t view = any(std::vector<std::int32_t>{0, 5, 9});
        switch (pick(16)) {
            case 0: {
                const std::string key =
                    any(std::vector<std::string>{"QzSprsdViewID", "QzCrsRefViewID", "KvKept", "No"});
                return [key](Qvrinterfaces& s) { return s.getEngineConfigValue(key, 0); };
            }
            case 1: return [](Qvrinterfaces& s) { return s.getHostList(); };
            case 2: return [](Qvrinterfaces& s) { return num(s.getUserActionMask()) + "/" + num(s.getuserid()); };
            case 3: return [](Qvrinterfaces& s) { return s.getComponentDefinitionList(); };
            case 4: {
                const std::int32_t def = any(std::vector<std::int32_t>{11, 20, 21});
                return [def](Qvrinterfaces& s) {
                    return s.getFilePlanComponentStructure(def) + s.getProfileListForUserGroup(0, def) +
                           s.getDefaultListForUserGroup(0, def);
                };
            }
            case 5: return [id, view](Qvrinterfaces& s) { return s.getTargetList(view, id, 0, 0); };
            case 6: return [id, view](Qvrinterfaces& s) { return s.getSourceList(view, id, 0, 0); };
            case 7: {
                const std::string field =
                    any(std::vector<std::string>{"FlPlnCmpntNm", "FlPlnCmpntDefID", "Kv_Keywords"});
                const bool inherited = pick(2) == 1;
                return [id, field, inherited](Qvrinterfaces& s) {
                    return s.getFilePlanComponentField(id, field, inherited);
                };
            }
            case 8: return [id](Qvrinterfaces& s) { return s.getPermissionList(id, 1, 20); };
            case 9: return [id](Qvrinterfaces& s) { return s.getFullPathById(id, -1); };
            case 10: {
                // A path the engine knows, one under it that it may know, and a name of this run.
                const std::string name = any(names);
                const int form = pick(3);
                return [id, name, form](Qvrinterfaces& s) {
                    std::string path = s.getFullPathById(form == 2 ? 601 : id, -1);
                    if (form > 0) path += "/" + name;
                    return num(s.getFilePlanComponentIdByFullPath(path));
                };
            }
            case 11: return [id](Qvrinterfaces& s) { return s.getEffectiveUserPermissionsList(id); };
            case 12: return [id](Qvrinterfaces& s) { return s.getFilePlanComponentById(id); };
            case 13: return [id](Qvrinterfaces& s) { return num(s.getFilePlanComponentPrimaryViewId(id)); };
            case 14: return [](Qvrinterfaces& s) { return s.getUserConfigValue(s.getuserid(), "RecentFolders"); };
            default: return [view](Qvrinterfaces& s) { return s.getRelationshipDefinitionListByFPViewID(view); };
        }
    }

    // One write of the kinds a filing makes (and undoes), through `s`.
    void write(Qvrinterfaces& s) {
        auto link = [](std::int32_t target, int view) {
            return "<List><Item FlPlnCmpntID=\"" + num(target) + "\" FlPlnViewID=\"" + num(view) + "\"/></List>";
        };
        try {
            switch (pick(6)) {
                case 0:
                case 1: {
                    const std::string name = "Kept " + num(++counter);
                    names.push_back(name);
                    const std::int32_t id = s.addFilePlanComponent(
                        20,
                        "<Fields><Field FlPlnCmpntAttrDefColNm=\"FlPlnCmpntNm\">" + name +
                            "</Field><Field FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Field></Fields>",
                        any(std::vector<std::int32_t>{601, 602}));
                    made.push_back(id);
                    components.push_back(id);
                    break;
                }
                case 2: s.addTarget(any(components), link(any(components), 9)); break;
                case 3: s.supercede(link(any(components), 7), 37874.5); break;
                case 4:
                    if (!made.empty()) s.deleteFilePlanComponent(any(made), 0);
                    break;
                default:
                    if (pick(3) == 0) s.deleteEngineConfigValue("KvKept", 0);
                    else s.setEngineConfigValue("KvKept", 0, num(pick(1000)));
                    break;
            }
        } catch (const QvrError&) {
            // A refused write is a step as well: neither session may think it happened.
        }
    }

private:
    std::mt19937 rng_;
};

std::vector<unsigned> seeds() {
    if (const char* one = std::getenv("PVO_KEPT_SEED")) return {static_cast<unsigned>(std::strtoul(one, nullptr, 10))};
    unsigned count = 4;
    if (const char* n = std::getenv("PVO_KEPT_SEEDS")) count = static_cast<unsigned>(std::strtoul(n, nullptr, 10));
    std::vector<unsigned> out;
    for (unsigned s = 1; s <= count; ++s) out.push_back(s);
    return out;
}

}  // namespace keptanswers

using keptanswers::World;

TEST_F(EngineSession, AKeptSessionAnswersAsOneThatAsksEveryTime) {
    for (unsigned seed : keptanswers::seeds()) {
        SCOPED_TRACE("PVO_KEPT_SEED=" + std::to_string(seed));
        engine.reset();
        auto filing = open(), plain = open();
        loginAdmin(*filing);
        loginAdmin(*plain);
        filing->keepAnswers(true);
        World world(seed);
        // The reads asked so far: after each write every one of them is asked again of both.
        std::vector<keptanswers::Read> asked;
        auto compare = [&](const keptanswers::Read& read, int step) {
            const std::string kept = keptanswers::outcome(read, *filing);
            ASSERT_EQ(kept, keptanswers::outcome(read, *plain)) << "step " << step;
        };
        long reads = 0;
        for (int step = 0; step < 120 && !HasFailure(); ++step) {
            const int kind = world.pick(10);
            if (kind < 6) {
                const keptanswers::Read read = world.read();
                compare(read, step);
                // Asked again, the kept answer is the same.
                compare(read, step);
                if (asked.size() < 40) asked.push_back(read);
                else asked[static_cast<std::size_t>(world.pick(40))] = read;
                ++reads;
                continue;
            }
            if (kind < 9) {
                world.write(*filing);
            } else {
                // Between two filings another client changes what a filing would keep.
                world.write(*plain);
                plain->setEngineConfigValue("KvKept", 0, "other " + std::to_string(step));
                filing->keepAnswers(true);
            }
            for (const auto& read : asked) compare(read, step);
        }
        EXPECT_GT(reads, 40);
        filing->logout();
        plain->logout();
    }
}

TEST_F(EngineSession, AKeptSessionAsksForEachSettledAnswerOnce) {
    auto s = open();
    loginJoe(*s);
    s->keepAnswers(true);
    engine.clearLog();
    for (int round = 0; round < 3; ++round) {
        s->getUserActionMask();
        s->getuserid();
        s->getHostList();
        s->getComponentDefinitionList();
        s->getFilePlanComponentStructure(20);
        s->getFullPathById(601, -1);
        s->getEffectiveUserPermissionsList(601);
    }
    EXPECT_EQ(engine.requests().size(), 7u);
    // Switched off, each read asks again.
    s->keepAnswers(false);
    s->getUserActionMask();
    s->getUserActionMask();
    EXPECT_EQ(engine.requests("getUserActionMask").size(), 3u);
    s->logout();
}
