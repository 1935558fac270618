/*
 * Exercises the store of custom variables over a settings file: the names it gives, the rules for
 * names, renames, and what happens to stored data it can't read. A test changes variables through
 * the store, then reads the settings back with the static loaders or a second store, which shows
 * that the change was written and not just held in memory. Renames also reach a callback, and the
 * fixture records those calls so that tests can check which ones were reported.
 */
#include "Pluff/Params/CustomVariables.h"

#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pluff;
using Problem = CustomVariableStore::NameProblem;

namespace {

// Variables stored in a QSettings file of a scratch folder, never the user's own settings.
class CustomVariables : public ::testing::Test {
protected:
    test::ScratchDir dir;
    QSettings settings{QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat};
    std::vector<std::pair<std::string, std::string>> renames;
    // Declared last because newStore uses settings and its callback fills renames, so both must be
    // constructed first.
    std::unique_ptr<CustomVariableStore> store = newStore();

    // A further store over the same settings sees only what was written there, as after a restart.
    std::unique_ptr<CustomVariableStore> newStore() {
        return std::make_unique<CustomVariableStore>(
            settings, [this](const std::string& from, const std::string& to) { renames.emplace_back(from, to); });
    }
};

} // namespace

TEST_F(CustomVariables, NewNamesCountUpAndPersist) {
    EXPECT_TRUE(store->variables().empty());
    // The argument is the value. The store picks the name itself: "Variable" first, then a number
    // from 2 upwards.
    store->addVariable("a");
    store->addVariable("b");
    store->addVariable("c");
    ASSERT_EQ(store->variables().size(), 3u);
    EXPECT_EQ(store->variables()[0].name, "Variable");
    EXPECT_EQ(store->variables()[1].name, "Variable 2");
    EXPECT_EQ(store->variables()[2].name, "Variable 3");
    EXPECT_EQ(CustomVariableStore::loadVariables(settings), store->variables());
    EXPECT_EQ(newStore()->variables(), store->variables());
}

// The name becomes part of the test's name, where GoogleTest allows only letters, digits and
// underscores. A case with no problem expects the candidate to be accepted.
struct NameCase {
    const char* name;
    std::string candidate;
    std::optional<Problem> problem;
};

class VariableNames : public CustomVariables, public ::testing::WithParamInterface<NameCase> {};

TEST_P(VariableNames, FollowTheRules) {
    const CustomVariable client = store->addVariable();
    // A rename returns the problem, so an empty result means success. "Client" has to be in use
    // before validate runs, or the two cases about taken names would find nothing to clash with.
    ASSERT_FALSE(store->renameVariable(client.id, "Client"));
    EXPECT_EQ(store->validate(GetParam().candidate), GetParam().problem);
}

// Length is counted in characters as a reader sees them. An "e" with a combining accent is 3 bytes
// and 2 code points, so forty of them are 120 bytes and still fit. Names are trimmed before they
// are judged: "  CLIENT " clashes with "Client", and a line break counts as blank at the edges but
// is forbidden inside.
INSTANTIATE_TEST_SUITE_P(CustomVariables, VariableNames, ::testing::Values(
    NameCase{"plain", "Customer", std::nullopt},
    NameCase{"empty", "", Problem::empty},
    NameCase{"blank", " \n ", Problem::empty},
    NameCase{"forty", std::string(40, 'x'), std::nullopt},
    NameCase{"forty_one", std::string(41, 'x'), Problem::tooLong},
    NameCase{"forty_graphemes", [] { std::string s; for (int i = 0; i < 40; ++i) s += "e\xCC\x81"; return s; }(), std::nullopt},
    NameCase{"forty_one_graphemes", [] { std::string s; for (int i = 0; i < 41; ++i) s += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; return s; }(), Problem::tooLong},
    NameCase{"slash", "a/b", Problem::forbiddenCharacter},
    NameCase{"colon", "a:b", Problem::forbiddenCharacter},
    NameCase{"brace", "a{b", Problem::forbiddenCharacter},
    NameCase{"inner_line_break", "a\nb", Problem::forbiddenCharacter},
    NameCase{"case_differs", "client", Problem::taken},
    NameCase{"taken_after_trim", "  CLIENT ", Problem::taken}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomVariables, RenamingTrimsAndRewritesUses) {
    const CustomVariable variable = store->addVariable("ACME");
    EXPECT_FALSE(store->renameVariable(variable.id, "  Client  "));
    EXPECT_EQ(store->variables()[0].name, "Client");
    EXPECT_EQ(store->renameVariable(variable.id, "   "), Problem::empty);

    const CustomVariable other = store->addVariable();
    EXPECT_EQ(store->renameVariable(other.id, "client"), Problem::taken);
    // A variable does not clash with its own name, so changing only the case is allowed.
    EXPECT_FALSE(store->renameVariable(variable.id, "CLIENT"));
    EXPECT_FALSE(store->renameVariable(variable.id, "CLIENT")); // nothing to change
    // An unknown id reports no problem and changes nothing.
    EXPECT_FALSE(store->renameVariable(Uuid::random(), "Nobody"));
    // Only the two real changes were reported. The first carries the trimmed name, and the
    // refused, repeated and unknown renames left no entry.
    EXPECT_EQ(renames, (std::vector<std::pair<std::string, std::string>>{
                           {"Variable", "Client"}, {"Client", "CLIENT"}}));
    EXPECT_EQ(CustomVariableStore::loadVariables(settings)[0].name, "CLIENT");
}

TEST_F(CustomVariables, ValuesRemovalAndFirstNameWins) {
    const CustomVariable a = store->addVariable("one");
    // Values keep their spaces, unlike names.
    store->setValue("  two ", a.id);
    EXPECT_EQ(CustomVariableStore::variableValues(settings).at("Variable"), "  two ");
    store->removeVariable(a.id);
    EXPECT_TRUE(CustomVariableStore::loadVariables(settings).empty());

    // Written straight to the settings, because the store itself would refuse a second "Client".
    // The values are looked up by name, so one of the two must win, and it is the first.
    const Json stored = Json::array({
        {{"id", Uuid::random()}, {"name", "Client"}, {"value", "first"}},
        {{"id", Uuid::random()}, {"name", "Client"}, {"value", "second"}}});
    settings.setValue(CustomVariableStore::settingsKey, QByteArray::fromStdString(dumpJson(stored)));
    EXPECT_EQ(CustomVariableStore::variableValues(settings).at("Client"), "first");
}

TEST_F(CustomVariables, UnreadableElementIsDroppedAloneAndKept) {
    const std::string text =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Client","value":"ACME"},)"
        R"({"id":"not a uuid","name":"Broken","value":""},)"
        R"({"id":"0B4C8A6E-2F1D-4C3B-9A7E-5D6F7E8A9B0C","name":"Year","value":"2026"}])";
    // The bad id sits between two good elements, so reading must carry on after it and not just
    // stop there.
    settings.setValue(CustomVariableStore::settingsKey, QByteArray::fromStdString(text));
    auto reopened = newStore();
    ASSERT_EQ(reopened->variables().size(), 2u);
    EXPECT_EQ(reopened->variables()[1].name, "Year");
    EXPECT_EQ(settings.value(CustomVariableStore::unreadableKey).toByteArray().toStdString(), text);
    // Adding a variable saves the list again without the broken element. The text set aside must
    // survive that, as it is then the only copy of what was dropped.
    reopened->addVariable();
    EXPECT_EQ(settings.value(CustomVariableStore::unreadableKey).toByteArray().toStdString(), text);
}

TEST_F(CustomVariables, SoundDataIsNeverSetAside) {
    store->addVariable();
    // The store is dropped at once, since constructing it is what reads the settings and could set
    // something aside.
    newStore();
    EXPECT_FALSE(settings.contains(CustomVariableStore::unreadableKey));
    settings.setValue(CustomVariableStore::settingsKey, QByteArray("not json"));
    // When nothing can be read the store starts empty, and the whole text is kept under the other
    // key.
    EXPECT_TRUE(newStore()->variables().empty());
    EXPECT_EQ(settings.value(CustomVariableStore::unreadableKey).toByteArray(), "not json");
}

TEST(CustomVariableMessages, AreTheUsersTexts) {
    EXPECT_EQ(CustomVariableStore::message(Problem::forbiddenCharacter), "A name can’t include { } : or /.");
    EXPECT_EQ(CustomVariableStore::message(Problem::tooLong), "Use 40 characters or fewer.");
}
