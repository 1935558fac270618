// The look assistant's commands against a scripted messages service: the run step, design with its
// correction rounds, refinement, strength variants, keep and revert, and the reference match.

#include "tests/Pluff/LookAssistant/AssistantFixture.h"

#include "Pluff/Effects/Filter.h"

#include <gtest/gtest.h>

namespace pluff {
namespace {

using namespace test;

// The message as it was before the client marked its last block for the prompt cache.
JSONValue withoutCacheMarks(JSONValue message) {
    // Erasing a key that isn't there does nothing, so blocks without a mark pass through
    // unchanged. The message is taken by value, so the caller's copy keeps its marks.
    for (auto& block : message.at("content")) block.erase("cache_control");
    return message;
}

// GoogleTest builds a new Commands for each test, so queued replies, the pack and the undo of one
// test can't reach the next.
struct Commands : ::testing::Test {
    AssistantFixture f;
    void SetUp() override { f.usePhotos({"a.jpg", "b.jpg"}, 384, 256); }

    // Queues one reply, runs a whole design on it and returns whatever effect is then selected,
    // which is null if none was made. That takes request 0 of a fresh fixture, so a test's own
    // next request is number 1. The check is an EXPECT because an ASSERT can't be used in a
    // function that returns a value.
    std::shared_ptr<Effect> designed(const std::string& name = "Dusk", std::vector<std::string> steps = {warmStep}) {
        f.reply(lookReply(name, steps));
        f.assistant->startDesign(f.editor, f.options);
        EXPECT_TRUE(f.waitUntilIdle());
        return f.editor.selectedEffect();
    }
};

// A plain TEST, because the setup of Commands adds photos. The first fixture has neither a key nor
// photos, so both complaints apply and the one about the key has to win.
TEST(LookAssistantRunStep, MissingKeyIsReportedBeforeMissingPhotos) {
    AssistantFixture noKey(false);
    noKey.assistant->startDesign(noKey.editor, noKey.options);
    EXPECT_EQ(noKey.assistant->errorMessage(), "Add an Anthropic API key first.");
    EXPECT_FALSE(noKey.assistant->isRunning());

    AssistantFixture noPhotos;
    // The condition never holds, so this simply runs the event loop for 50 ms before the start.
    runEventsUntil([&] { return false; }, std::chrono::milliseconds(50));
    noPhotos.assistant->startDesign(noPhotos.editor, noPhotos.options);
    EXPECT_EQ(noPhotos.assistant->errorMessage(), "Add some reference photos first.");
    EXPECT_TRUE(noPhotos.server.requests().empty());
    EXPECT_TRUE(noPhotos.pack->effects().empty());
}

TEST_F(Commands, SecondStartChangesNothingAndCancelStopsTheRequest) {
    // The held request stays unanswered, which keeps the command running while the other starts
    // are tried.
    f.hold();
    f.assistant->startDesign(f.editor, f.options);
    // Waiting for the request to arrive also gets past the earlier "Preparing" status, so the
    // status saved next is the one that belongs to the request.
    ASSERT_TRUE(runEventsUntil([&] { return f.server.heldCount() == 1; }));
    const std::string status = f.assistant->status();
    EXPECT_EQ(status, "Claude is designing the look\u2026");
    // Both kinds of start are dropped while a command runs: they neither queue up nor replace the
    // status nor leave an error.
    f.assistant->startDesign(f.editor, f.options);
    f.assistant->startVariants(f.editor, f.options, {LookStrength::bold});
    // A request sent by mistake would reach the server only after events have run, so the count is
    // taken after a pause.
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(f.server.requests().size(), 1u);
    EXPECT_EQ(f.assistant->status(), status);
    EXPECT_EQ(f.assistant->errorMessage(), std::nullopt);

    f.assistant->cancel();
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_EQ(f.assistant->status(), "Cancelled");
    EXPECT_TRUE(f.pack->effects().empty());
    // Cancelling has to drop the connection itself, not just ignore a later answer. The server
    // learns of it through the event loop, hence the wait.
    EXPECT_TRUE(runEventsUntil([&] { return f.server.closedByClientCount() == 1; }));
}

TEST_F(Commands, DesignWithoutRoundsIsDoneWithoutARender) {
    const auto effect = designed();
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->name(), "Dusk");
    EXPECT_EQ(f.pack->effects().size(), 1u);
    EXPECT_EQ(f.assistant->status(), "Done");
    EXPECT_EQ(f.server.requests().size(), 1u);
    ASSERT_TRUE(f.assistant->undo());
    EXPECT_EQ(f.assistant->undo()->label, "Remove Dusk");
    // One scripted reply counts as 10 input tokens, so this also shows that a single reply was
    // added up.
    EXPECT_EQ(f.assistant->usage().input, 10);
    EXPECT_TRUE(f.assistant->conversations().contains(effect->id()));

    // The request: the design text, then the photos at 512 pixels, numbered.
    const auto messages = f.messagesOf(0);
    // A new design opens a new conversation, so the request holds one message and no earlier
    // turns.
    ASSERT_EQ(messages.size(), 1u);
    const std::string texts = textsOf(messages[0]);
    EXPECT_NE(texts.find("Design a new effect for this description:\n\nWarm dusk with teal shadows.\n\nStrength: "
                         "Balanced."),
              std::string::npos);
    // A photo of 384 by 256 already fits within 512 pixels and goes out at its own size, not
    // enlarged.
    EXPECT_EQ(imageSizesAfter(messages[0], "Photo 2: b.jpg"), (std::vector<PixelSize>{{384, 256}}));
}

TEST_F(Commands, DesignShowsTheFirstSixteenTexturesByName) {
    std::vector<std::shared_ptr<Texture>> textures;
    // Added from T19 down to T00, so finding T00 to T15 in the request proves the textures are
    // sorted by name and not taken in pack order.
    for (int i = 19; i >= 0; --i) {
        // The leading zero makes text order agree with number order: without it "T10" would sort
        // before "T9".
        auto texture = std::make_shared<Texture>("T" + std::string(i < 10 ? "0" : "") + std::to_string(i), "t.png");
        texture->setImageData(*pngData(solidImage(16, 16, {200, 200, 200, 255}), 1, PropertyDict()));
        textures.push_back(texture);
    }
    f.pack->addTextures(textures);
    std::vector<std::string> statuses;
    // The signal can fire several times under one status. Recording a status only when it differs
    // from the last one makes the count below the number of times it was entered.
    QObject::connect(f.assistant.get(), &LookAssistant::changed, [&] {
        if (statuses.empty() || statuses.back() != f.assistant->status()) statuses.push_back(f.assistant->status());
    });
    designed();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Preparing 16 textures\u2026"), 1);
    // After the heading at 0, each texture takes two blocks, its label and its image. Label k is
    // at 1 + 2k, so T15 (k = 15) is at 31, its image at 32, and the design text follows at 33.
    const auto content = f.messagesOf(0)[0].at("content");
    EXPECT_EQ(content[0].at("text"), "These are the pack's textures, for texture steps and masks:");
    EXPECT_EQ(content[1].at("text"), "Texture \"T00\"");
    EXPECT_EQ(content[31].at("text"), "Texture \"T15\"");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "starts with". The tests below use the same form.
    EXPECT_EQ(content[33].at("text").get<std::string>().rfind("Design a new effect", 0), 0u);

    // Colour only: no texture step is allowed, so no textures are shown.
    f.options.colourOnly = true;
    statuses.clear();
    designed();
    EXPECT_EQ(f.messagesOf(1)[0].at("content")[0].at("text").get<std::string>().rfind("Design a new effect", 0), 0u);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Preparing 16 textures\u2026"), 0);
}

// The fallback name has to reach the undo label as well as the effect.
TEST_F(Commands, EmptyReplyNameGivesNewEffect) {
    const auto effect = designed("");
    EXPECT_EQ(effect->name(), "New Effect");
    EXPECT_EQ(f.assistant->undo()->label, "Remove New Effect");
}

TEST_F(Commands, CorrectionRoundsEndAsTheyShould) {
    // The number of rounds is an upper limit, and done holds the flag of each reply to a check. A
    // round count appears in the status only when a reply says it is done; two rounds used up
    // without that end in a plain "Done".
    struct Case {
        int rounds;
        std::vector<bool> done;
        std::string status;
    };
    for (const Case& c : {Case{2, {true}, "Done after 1 check"}, Case{3, {false, true}, "Done after 2 checks"},
                          Case{2, {false, false}, "Done"}}) {
        f.options.correctionRounds = c.rounds;
        // The server's list of requests grows over all the cases, so each case counts from where
        // it began.
        const std::size_t before = f.server.requests().size();
        f.reply(lookReply("Dusk", {warmStep}));
        for (bool done : c.done) f.reply(lookReply("Dusk", {brightStep}, done));
        f.assistant->startDesign(f.editor, f.options);
        ASSERT_TRUE(f.waitUntilIdle());
        EXPECT_EQ(f.assistant->status(), c.status);
        // One request for the design and one for each check: {false, true} makes 1 + 2 = 3,
        // although with {true} the second allowed round is never sent.
        EXPECT_EQ(f.server.requests().size() - before, 1 + c.done.size()) << c.status;
        EXPECT_EQ(f.assistant->errorMessage(), std::nullopt);
    }
}

TEST_F(Commands, StepsEqualToTheCurrentOnesLeaveTheFiltersUntouched) {
    f.options.correctionRounds = 1;
    f.reply(lookReply("Dusk", {warmStep}));
    f.reply(lookReply("Dusk", {warmStep}, true));
    f.hold(); // never asked for
    std::vector<std::shared_ptr<Filter>> filters;
    // Keeps the first non-empty list of filters seen on the selected effect, which is the one made
    // from the first reply. Later changes don't overwrite it.
    QObject::connect(&f.editor, &PackEditorModel::changed, [&] {
        if (f.editor.selectedEffect() && filters.empty()) filters = f.editor.selectedEffect()->filters();
    });
    f.assistant->startDesign(f.editor, f.options);
    ASSERT_TRUE(f.waitUntilIdle());
    ASSERT_EQ(filters.size(), 1u);
    // The lists hold shared pointers, so equality means the very same filter objects, not new ones
    // with equal settings.
    EXPECT_EQ(f.editor.selectedEffect()->filters(), filters);
    EXPECT_EQ(f.assistant->status(), "Done after 1 check");
}

TEST_F(Commands, UnreadableStepsAndMissingTexturesGoToTheNotes) {
    // Three steps, three outcomes: the first is usable, the second isn't JSON, and the third reads
    // well but names a texture the pack doesn't have.
    f.reply(lookReply("Dusk",
                      {warmStep, "not a step", R"({"texture":{"texture":{"name":"Dust"},"amount":0.5,"blend":"screen",)"
                                               R"("matchOrientation":true}})"},
                      false, "Warmed it."));
    f.assistant->startDesign(f.editor, f.options);
    ASSERT_TRUE(f.waitUntilIdle());
    const std::string notes = f.assistant->notes();
    // The reply's own notes come first, then a blank line, then what was left out.
    EXPECT_EQ(notes.rfind("Warmed it.\n\nLeft out a step Pluff couldn't read: not a step\n", 0), 0u) << notes;
    EXPECT_NE(notes.find("Dust"), std::string::npos) << notes;
}

// regression: a reply none of whose steps could be used made an effect with no steps, "Done after
// 1 check".
TEST_F(Commands, AReplyWithoutAUsableStepMakesNoEffectAndSaysWhatWasLeftOut) {
    // With a round allowed, a design that went on regardless would send a second request, which
    // the count below would show.
    f.options.correctionRounds = 1;
    f.reply(lookReply("Dusk", {"not a step", "nor this"}));
    f.assistant->startDesign(f.editor, f.options);
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_TRUE(f.pack->effects().empty());
    EXPECT_EQ(f.editor.selectedEffect(), nullptr);
    EXPECT_EQ(f.server.requests().size(), 1u) << "no check of an effect that was not made";
    const std::string error = f.assistant->errorMessage().value_or("");
    EXPECT_EQ(error.rfind("Claude's reply had no step Pluff could use, so no effect was made.\n"
                          "Left out a step Pluff couldn't read: not a step", 0), 0u) << error;
    EXPECT_EQ(f.assistant->status().find("Done"), std::string::npos) << f.assistant->status();
    // Each step that was left out is named, not just the first.
    EXPECT_NE(error.find("Left out a step Pluff couldn't read: nor this"), std::string::npos) << error;
    EXPECT_FALSE(f.assistant->undo()) << "nothing to undo";
}

TEST_F(Commands, CancellingMidRoundSendsNothingMoreAndKeepsTheEffect) {
    f.options.correctionRounds = 2;
    f.reply(lookReply("Dusk", {warmStep}));
    // The first reply makes the effect and the check that follows is held, so the cancel falls
    // between the two.
    f.hold();
    f.assistant->startDesign(f.editor, f.options);
    ASSERT_TRUE(runEventsUntil([&] { return f.server.heldCount() == 1; }));
    EXPECT_EQ(f.assistant->status(), "Claude is checking the renders (1 of 2)\u2026");
    f.assistant->cancel();
    ASSERT_TRUE(f.waitUntilIdle());
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(f.assistant->status(), "Cancelled");
    // The design and the held check. The second allowed round must not start after the cancel.
    EXPECT_EQ(f.server.requests().size(), 2u);
    ASSERT_EQ(f.pack->effects().size(), 1u);
    EXPECT_EQ(f.pack->effects()[0]->name(), "Dusk");
}

TEST_F(Commands, ServiceErrorsAreShown) {
    // A failed request ends the command with an empty status; the error text joins the assistant's
    // explanation, the code and the service's own words.
    f.replies.push_back(errorReply(401, "Invalid key."));
    f.assistant->startDesign(f.editor, f.options);
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_EQ(f.assistant->status(), "");
    EXPECT_EQ(f.assistant->errorMessage(), "The API key was rejected (401). Invalid key.");

    // The next start clears the error and the usage.
    f.hold();
    // No events run between this call and the checks, so the clearing, the running state and the
    // first status must all be in place when startDesign returns.
    f.assistant->startDesign(f.editor, f.options);
    EXPECT_EQ(f.assistant->errorMessage(), std::nullopt);
    EXPECT_EQ(f.assistant->usage(), LookAssistantUsage{});
    EXPECT_TRUE(f.assistant->isRunning());
    EXPECT_EQ(f.assistant->status(), "Preparing 2 reference photos\u2026");
    f.assistant->cancel();
    ASSERT_TRUE(f.waitUntilIdle());
}

TEST_F(Commands, RefineContinuesTheKeptConversationUnlessTheKindsChanged) {
    const auto effect = designed();
    f.reply(lookReply("Dusk", {brightStep}));
    f.assistant->startRefine(effect, f.pack, f.options, "Warmer, please.");
    ASSERT_TRUE(f.waitUntilIdle());
    auto messages = f.messagesOf(1);
    // The earlier request, the reply to it and the new instruction. Three messages show that the
    // kept conversation was continued.
    ASSERT_EQ(messages.size(), 3u);
    // The mark sits on the last block of what is sent, and this message is no longer last in the
    // second request, so the two are compared without marks.
    EXPECT_TRUE(withoutCacheMarks(messages[0]) == withoutCacheMarks(f.messagesOf(0)[0]));
    EXPECT_EQ(messages[1].at("role"), "assistant");
    EXPECT_NE(textsOf(messages[2]).find("Refine the effect: Warmer, please.\n\nIts current recipe"), std::string::npos);
    ASSERT_TRUE(f.assistant->undo());
    EXPECT_EQ(f.assistant->undo()->label, "Revert Dusk");
    EXPECT_EQ(f.assistant->status(), "Done");
    // The first step is now the exposure, so the refinement replaced the warm step and didn't add
    // to it.
    EXPECT_EQ(EffectRecipe::fromEffect(*effect, EffectRecipe::allKinds()).recipe.steps[0].kind(), EffectRecipe::Kind::exposure);

    // Colour only: another set of kinds, a new exchange.
    f.options.colourOnly = true;
    f.reply(lookReply("Dusk", {warmStep}));
    // The kept conversation was held with other kinds of step allowed, so it isn't continued: a
    // single message carries the whole request.
    f.assistant->push(effect, f.pack, f.options);
    ASSERT_TRUE(f.waitUntilIdle());
    messages = f.messagesOf(2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(textsOf(messages[0]).find(std::string("Refine this effect: ") + pushInstruction), std::string::npos);

    // Reverting the refinement puts the filters back; the effect stays, selected.
    const auto before = f.assistant->undo()->filters;
    f.assistant->revert(f.editor);
    EXPECT_EQ(effect->filters(), before);
    EXPECT_EQ(f.assistant->status(), "Reverted");
    EXPECT_EQ(f.editor.selectedEffect(), effect);
    // The conversation is dropped too, so a later refinement can't continue from a recipe the
    // effect no longer has.
    EXPECT_FALSE(f.assistant->conversations().contains(effect->id()));
}

TEST_F(Commands, PushRunsTheOptionsCorrectionRounds) {
    const auto effect = designed();
    f.options.correctionRounds = 1;
    f.reply(lookReply("Dusk", {brightStep}));
    f.reply(lookReply("Dusk", {brightStep}, true));
    f.assistant->push(effect, f.pack, f.options);
    ASSERT_TRUE(f.waitUntilIdle());
    // The design, the push and its one check.
    EXPECT_EQ(f.server.requests().size(), 3u);
    EXPECT_EQ(f.assistant->status(), "Done after 1 check");
}

TEST_F(Commands, VariantsShareAPrefixAndKeepingOneNamesIt) {
    // The bold variant is neither first nor last in the list, so finding it selected afterwards
    // shows that the options' strength decides.
    f.options.strength = LookStrength::bold;
    // Only the second reply, the one for bold, has notes. Each reply also has an unreadable step,
    // yet the notes checked below are exactly the bold reply's text.
    for (int i = 0; i < 3; ++i) f.reply(lookReply("Dusk", {warmStep, "unreadable"}, false, i == 1 ? "Bolder." : ""));
    f.assistant->startVariants(f.editor, f.options, {LookStrength::balanced, LookStrength::bold, LookStrength::extreme});
    ASSERT_TRUE(f.waitUntilIdle());
    ASSERT_EQ(f.server.requests().size(), 3u);
    std::vector<std::string> names;
    for (const auto& effect : f.pack->effects()) names.push_back(effect->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Dusk (Balanced)", "Dusk (Bold)", "Dusk (Extreme)"}));
    EXPECT_EQ(f.editor.selectedEffect()->name(), "Dusk (Bold)");
    EXPECT_EQ(f.assistant->status(), "Pick a variant to keep");
    EXPECT_EQ(f.assistant->notes(), "Bolder.");
    EXPECT_EQ(f.assistant->variants().size(), 3u);
    // The three effects share one undo, so a single revert takes them all away.
    EXPECT_EQ(f.assistant->undo()->label, "Remove the variants");

    // Identical prefixes; the last photo block carries the cache mark.
    std::vector<std::vector<JSONValue>> prefixes;
    std::set<std::string> sentences;
    for (std::size_t i = 0; i < 3; ++i) {
        // The last block is the sentence about the strength, the only part that may differ. Once
        // it is removed, what remains must be equal in all three requests.
        auto content = f.messagesOf(i)[0].at("content").get<std::vector<JSONValue>>();
        sentences.insert(content.back().at("text").get<std::string>());
        content.pop_back();
        prefixes.push_back(content);
    }
    EXPECT_TRUE(prefixes[0] == prefixes[1]);
    EXPECT_TRUE(prefixes[1] == prefixes[2]);
    EXPECT_EQ(sentences.size(), 3u);
    ASSERT_FALSE(prefixes[0].empty());
    EXPECT_EQ(prefixes[0].back().at("type"), "image");
    // The prompt cache can reuse only what is identical up to the mark, so the mark must sit
    // before the strength sentence.
    EXPECT_EQ(prefixes[0].back().at("cache_control"), (JSONValue{{"type", "ephemeral"}}));

    // Keeping one removes the other variants, takes the strength off its name and replaces the
    // group's undo with one for this effect alone.
    f.assistant->keep(f.pack->effects()[1], f.editor);
    ASSERT_EQ(f.pack->effects().size(), 1u);
    const auto kept = f.pack->effects()[0];
    EXPECT_EQ(kept->name(), "Dusk");
    EXPECT_EQ(f.editor.selectedEffect(), kept);
    EXPECT_EQ(f.assistant->status(), "Kept Dusk");
    EXPECT_EQ(f.assistant->undo()->label, "Remove Dusk");
    EXPECT_TRUE(f.assistant->variants().empty());
    f.assistant->revert(f.editor);
    EXPECT_TRUE(f.pack->effects().empty());
    EXPECT_EQ(f.editor.selectedEffect(), nullptr);
    f.assistant->revert(f.editor); // nothing left to undo
    EXPECT_EQ(f.assistant->status(), "Reverted");
}

TEST_F(Commands, AFailingVariantAddsNothingAndKeepsTheOldUndo) {
    // This design leaves an undo behind, which the failed variants must not replace.
    const auto effect = designed();
    f.reply(lookReply("Dusk", {warmStep}));
    // The first variant succeeds before the second fails, yet the pack stays at one effect:
    // variants are added together or not at all.
    f.replies.push_back(errorReply(400, "Bad."));
    // A third request would stay unanswered, so becoming idle shows the command isn't waiting for
    // one.
    f.hold();
    f.assistant->startVariants(f.editor, f.options, {LookStrength::balanced, LookStrength::bold, LookStrength::extreme});
    ASSERT_TRUE(f.waitUntilIdle());
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(f.pack->effects().size(), 1u);
    EXPECT_EQ(f.assistant->undo()->label, "Remove Dusk");
    EXPECT_TRUE(f.assistant->variants().empty());
    EXPECT_EQ(f.assistant->errorMessage(), "The request was rejected: 400 Bad.");
}

TEST_F(Commands, KeepNamesAndRevertOfVariants) {
    struct Case {
        const char* name;
        const char* kept;
    };
    // Only a bracket at the end of the name is taken off, and only once: "A (B) (Bold)" becomes "A
    // (B)", while "(Warm)" in the middle stays.
    for (const Case& c : {Case{"Sunset (Warm) Glow", "Sunset (Warm) Glow"}, Case{"A (B) (Bold)", "A (B)"}}) {
        f.reply(lookReply("x", {warmStep}));
        f.assistant->startVariants(f.editor, f.options, {LookStrength::bold});
        ASSERT_TRUE(f.waitUntilIdle());
        const auto variant = f.assistant->variants().at(0);
        // Renamed before it is kept, so the result must come from the effect's current name and
        // not from the reply's.
        variant->setName(c.name);
        f.assistant->keep(variant, f.editor);
        EXPECT_EQ(variant->name(), c.kept);
        // Empties the pack again for the next case.
        f.assistant->revert(f.editor);
    }
    EXPECT_TRUE(f.pack->effects().empty());
    // Reverting variants removes them all.
    f.reply(lookReply("x", {warmStep}));
    f.reply(lookReply("x", {warmStep}));
    f.assistant->startVariants(f.editor, f.options, {LookStrength::bold, LookStrength::subtle});
    ASSERT_TRUE(f.waitUntilIdle());
    // The options still ask for balanced, which is not among the two, and the first variant ends
    // up selected.
    EXPECT_EQ(f.editor.selectedEffect()->name(), "x (Bold)");
    f.assistant->revert(f.editor);
    EXPECT_TRUE(f.pack->effects().empty());
    EXPECT_TRUE(f.assistant->variants().empty());
    EXPECT_EQ(f.editor.selectedEffect(), nullptr);
}

TEST_F(Commands, MatchingAReferenceFitsAGradeAndNamesItAfterTheReply) {
    writeJPEG(f.home / "harbour dusk.jpg", fixturePhoto(7, 600, 400));
    f.reply(lookReply("Harbour Blue", {R"({"colorGrade":{}})"}, false, "Cooler."));
    f.assistant->matchReference(f.home / "harbour dusk.jpg", f.editor, f.options);
    // The command may not be running yet when the call returns, so waiting for idle straight away
    // could succeed before any work was done.
    ASSERT_TRUE(runEventsUntil([&] { return f.assistant->isRunning(); }));
    ASSERT_TRUE(f.waitUntilIdle());
    ASSERT_EQ(f.pack->effects().size(), 1u);
    const auto effect = f.pack->effects()[0];
    EXPECT_EQ(effect->name(), "Harbour Blue");
    // The undo keeps the name made from the file, although the effect has since taken the reply's
    // name.
    EXPECT_EQ(f.assistant->undo()->label, "Remove Match harbour dusk");
    EXPECT_EQ(f.assistant->status(), "Done");
    const std::string notes = f.assistant->notes();
    // The measured fit leads the notes, and the reply's words follow after a blank line.
    EXPECT_EQ(notes.rfind("Fit to the reference (before \u2192 after): tone error ", 0), 0u);
    EXPECT_TRUE(notes.ends_with("%.\n\nCooler.")) << notes;
    const auto message = f.messagesOf(0)[0];
    EXPECT_EQ(imageSizesAfter(message, "The reference, a graded photo of a different scene:").size(), 1u);
    const std::string texts = textsOf(message);
    EXPECT_NE(texts.find("Pluff fitted this recipe to the reference statistically: Fit to the reference"), std::string::npos);
    EXPECT_NE(texts.find("Measured on the renders:"), std::string::npos);

    // An empty reply name keeps the fitted name.
    f.reply(lookReply("", {R"({"colorGrade":{}})"}));
    f.assistant->matchReference(f.home / "harbour dusk.jpg", f.editor, f.options);
    // Both conditions are needed: nothing runs just after the call, and the second effect can be
    // in the pack while its reply is still awaited.
    ASSERT_TRUE(runEventsUntil([&] { return f.pack->effects().size() == 2 && !f.assistant->isRunning(); }));
    EXPECT_EQ(f.pack->effects()[1]->name(), "Match harbour dusk");
}

TEST_F(Commands, AnUnreadableReferenceIsReported) {
    writeFile(f.home / "x.jpg", "not a picture");
    f.assistant->matchReference(f.home / "x.jpg", f.editor, f.options);
    // Waits for the error and not for idle, since the assistant is also idle before the file has
    // been tried.
    ASSERT_TRUE(runEventsUntil([&] { return f.assistant->errorMessage().has_value(); }));
    EXPECT_EQ(f.assistant->errorMessage(), "Couldn't open x.jpg.");
    EXPECT_TRUE(f.server.requests().empty());
    EXPECT_FALSE(f.assistant->isRunning());
}

TEST_F(Commands, SavingTheKey) {
    // Starts from an empty keyring, so an item found after the blank key could only have come from
    // that save.
    f.keyring.keyring->items.clear();
    f.assistant->saveAPIKey(QStringLiteral("  \n "));
    EXPECT_TRUE(f.keyring.keyring->items.empty());
    // The space and the line break around the key must not be stored.
    f.assistant->saveAPIKey(QStringLiteral(" sk-new \n"));
    EXPECT_TRUE(f.assistant->hasAPIKey());
    EXPECT_EQ(readAPIKey(), QStringLiteral("sk-new"));
    // From here the keyring refuses this account. The failed save must be reported, and the
    // assistant no longer counts as having a key.
    f.keyring.keyring->refused.insert(apiKeyAccount());
    f.assistant->saveAPIKey(QStringLiteral("sk-other"));
    EXPECT_FALSE(f.assistant->hasAPIKey());
    EXPECT_EQ(f.assistant->errorMessage(), "Couldn't save the key to the keyring.");
}

TEST_F(Commands, CanGenerate) {
    EXPECT_TRUE(f.assistant->canGenerate());
    // The fixture's own description is enough to generate; one made only of white space counts as
    // empty.
    f.assistant->setLookDescription(" \n\t ");
    EXPECT_FALSE(f.assistant->canGenerate());
}

} // namespace
} // namespace pluff
