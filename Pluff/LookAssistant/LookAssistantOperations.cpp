// The look assistant's commands and the asynchronous steps they are made of: design with its
// correction rounds, refinement, strength variants and the reference match, with the pictures and
// measurements they send.

#include "Pluff/LookAssistant/LookAssistant.h"
#include "Pluff/LookAssistant/ReplyRecipe.h"
#include "PluffCore/Naming/NamingText.h"

#include "Pluff/Effects/Effect.h"
#include "Pluff/Effects/PluffPack.h"
#include "Pluff/Filters/Texture.h"
#include "Pluff/MessagesAPI/AssistantImages.h"
#include "Pluff/LookAssistant/ImageStatistics.h"
#include "Pluff/LookAssistant/LookAssistantRun.h"
#include "Pluff/LookAssistant/ReferencePhotos.h"
#include "Pluff/MessagesAPI/SystemPrompt.h"
#include "Pluff/PackEditor/PackEditorModel.h"
#include "Pluff/Runtime/OperationQueue.h"

#include <QString>

#include <algorithm>

namespace fs = std::filesystem;

namespace pluff {

namespace {

// The upper limit of tokens passed with each request for a reply.
constexpr int replyTokenLimit = 16000;
// The cap for one request, applied by firstPhotos: with 12 photos loaded, the first 8 are sent,
// rendered and measured.
constexpr std::size_t maximumPhotos = 8;
constexpr std::size_t maximumTextures = 16;

// The order named here has to match the patches of chartImage, as the model reads the picture by
// this label.
const char* const chartLabel = "Chart through the look, before (left) and after (right): grey steps, then dark skin, "
                               "light skin, sky, foliage, red, yellow";

std::vector<LookAssistantPhoto> firstPhotos(const std::vector<LookAssistantPhoto>& photos) {
    return {photos.begin(), photos.begin() + std::ptrdiff_t(std::min(photos.size(), maximumPhotos))};
}

// Takes pointers so that the blocks, which can carry whole pictures, are copied once into the
// result and not also into the initializer list. The vectors must live until the call returns.
std::vector<JSONValue> joined(std::initializer_list<const std::vector<JSONValue>*> parts) {
    std::vector<JSONValue> all;
    for (const auto* part : parts) all.insert(all.end(), part->begin(), part->end());
    return all;
}

// A match to a reference has no strength target of its own; without one the report names none and
// no verdict is formed.
std::optional<LookStrength> checkedStrength(const LookOptions& options) {
    if (options.matchesReference) return std::nullopt;
    return options.strength;
}

} // namespace

// MARK: - Steps

void LookAssistant::finish(const RunPtr& run, std::optional<std::string> error, bool cancelled) {
    // Several paths can try to end the same run, for instance a cancel and a late reply. The first
    // one decides the outcome and the rest do nothing.
    if (run->finished) return;
    run->finished = true;
    if (cancelled) {
        // The members are set directly, so status, error and running state reach the listeners in
        // a single announcement at the end.
        m_status = "Cancelled";
    } else if (error) {
        m_status.clear();
        m_errorMessage = std::move(error);
    }
    m_isRunning = false;
    // The comparison keeps a run that ends late from clearing the entry of another one.
    if (m_run == run) m_run.reset();
    announce();
}

// The gate for main-thread continuations: a finished run ignores them, a cancelled one ends here,
// and an exception from the step becomes the run's error message.
void LookAssistant::endIfCancelled(const RunPtr& run, const std::function<void()>& next) {
    if (run->finished) return;
    if (run->token->isCancelled()) return finish(run, std::nullopt, true);
    try {
        next();
    } catch (const std::exception& e) {
        finish(run, std::string(e.what()), false);
    }
}

// Splits a step in two: work runs in the background on data it captured, and the function it
// returns runs on the main thread, where members may be changed. An empty return means the work
// stopped because of a cancel.
void LookAssistant::offMainThread(const RunPtr& run, std::function<std::function<void()>()> work) {
    background([self = QPointer<LookAssistant>(this), run, work = std::move(work)] {
        std::function<void()> next;
        std::optional<std::string> error;
        // A run cancelled while it waited in the queue skips the work, leaves next empty and so
        // ends as cancelled below.
        if (!run->token->isCancelled()) {
            try {
                next = work();
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        runOnMainThread([self, run, next = std::move(next), error = std::move(error)] {
            // The assistant may have been destroyed in the meantime, so this comes before any use
            // of it or of a continuation that captured it.
            if (!self || run->finished) return;
            if (error) return self->finish(run, *error, false);
            // Work gives no continuation only when it saw the cancel.
            if (!next) return self->finish(run, std::nullopt, true);
            self->endIfCancelled(run, next);
        });
    });
}

void LookAssistant::send(const RunPtr& run, const std::string& system, const std::vector<JSONValue>& messages,
                         ReplyStep next) {
    run->client.send<LookAssistantReply>(
        system, messages, LookAssistantReply::schema(), replyTokenLimit, run->token,
        [self = QPointer<LookAssistant>(this), run, next = std::move(next)](LookAssistantResult<LookAssistantReply> result) {
            if (!self || run->finished) return;
            if (result.failure) {
                if (result.failure->isCancelled()) return self->finish(run, std::nullopt, true);
                return self->finish(run, result.failure->description(), false);
            }
            result.reply->usage = result.usage;
            // Usage is added before the cancel check, so a reply that arrives just after a cancel
            // is still counted.
            self->m_usage += result.usage;
            // The step may replace the notes and then fail while using the reply. Keeping the
            // earlier text allows it to be put back.
            const std::string notesBefore = self->m_notes;
            // The step can end the run before this call returns, so the run's state and the
            // assistant are looked at again below.
            self->endIfCancelled(run, [&] { next(std::move(*result.reply), std::move(result.content)); });
            // A reply that could not be used leaves its error, never its notes.
            if (self && run->finished && self->m_errorMessage && self->m_notes != notesBefore) {
                self->m_notes = notesBefore;
                self->announce();
            }
        });
}

std::optional<std::vector<JSONValue>> LookAssistant::photoSheetBlocks(const std::vector<LookAssistantPhoto>& photos,
                                                                     double longEdge, const CancelToken* token) {
    std::vector<LabelledImage> sheet;
    // Scaling down happens here, in the background, and only for the photos that will be sent.
    for (const auto& photo : firstPhotos(photos)) sheet.push_back({photo.name(), downscaled(photo.image, longEdge)});
    return pluff::photoBlocks(sheet, token);
}

void LookAssistant::photoSheet(const RunPtr& run, double longEdge, BlocksStep next) {
    // Copies the photo list on the main thread, since a reload can replace m_photos while the work
    // runs.
    offMainThread(run, [photos = m_photos, longEdge, token = run->token, next = std::move(next)] {
        auto blocks = photoSheetBlocks(photos, longEdge, token.get());
        // No blocks means the token was cancelled; the empty function passes that on to
        // offMainThread.
        if (!blocks) return std::function<void()>();
        return std::function<void()>([next, blocks = std::move(*blocks)] { next(blocks); });
    });
}

std::vector<LabelledImage> LookAssistant::textureItems(const PluffPack& pack, const EffectRecipe::Kinds& kinds) {
    auto textures = pack.textures() ? pack.textures()->textures() : std::vector<std::shared_ptr<Texture>>{};
    // A pack without textures, or a run that may not use texture steps, sends no texture pictures.
    if (!kinds.contains(EffectRecipe::Kind::texture) || textures.empty()) return {};
    // Sorting comes before the cut, so with more than 16 textures the choice follows the displayed
    // names rather than the order in the pack. Equal names keep their pack order.
    std::stable_sort(textures.begin(), textures.end(),
                     [](const auto& a, const auto& b) { return a->displayName() < b->displayName(); });
    if (textures.size() > maximumTextures) textures.resize(maximumTextures);
    std::vector<LabelledImage> items;
    for (const auto& texture : textures) items.push_back(textureItem(*texture));
    return items;
}

std::optional<std::vector<JSONValue>> LookAssistant::textureSheetBlocks(const std::vector<LabelledImage>& items,
                                                                       const CancelToken* token) {
    // A missing result and an empty one differ: the first means cancelled and ends the run, the
    // second means there is nothing to show and gets no heading.
    auto blocks = pluff::textureBlocks(items, token);
    if (!blocks) return std::nullopt;
    std::vector<JSONValue> sheet;
    if (!blocks->empty()) {
        sheet.push_back(textBlock("These are the pack's textures, for texture steps and masks:"));
        sheet.insert(sheet.end(), blocks->begin(), blocks->end());
    }
    return sheet;
}

void LookAssistant::textureSheet(const RunPtr& run, const PluffPack& pack, const EffectRecipe::Kinds& kinds,
                                 BlocksStep next) {
    // The items are built on the main thread because the pack is live there; only the finished
    // list goes to the background.
    auto items = textureItems(pack, kinds);
    // Continues at once without a trip through the background, so next can run before this method
    // has returned.
    if (items.empty()) return next({});
    setStatus("Preparing " + std::to_string(items.size()) + " textures\u2026");
    offMainThread(run, [items = std::move(items), token = run->token, next = std::move(next)] {
        auto sheet = textureSheetBlocks(items, token.get());
        if (!sheet) return std::function<void()>();
        return std::function<void()>([next, sheet = std::move(*sheet)] { next(sheet); });
    });
}

// Renders and measures one snapshot for a request: before and after pairs of the photos, the
// chart, and on demand a larger first photo. It uses nothing but its arguments, so it can run in
// the background, and it returns nothing once the token is cancelled.
std::optional<LookAssistant::MeasuredRender>
LookAssistant::measuredRender(const std::vector<LookAssistantPhoto>& allPhotos, const EffectSnapshot& snapshot,
                              std::optional<LookStrength> strength, bool largerFirstPhoto, const CancelToken& token) {
    const auto photos = firstPhotos(allPhotos);
    // Measured on the same photos that are shown, so the numbers in the text and the pictures
    // describe the same set.
    const LookMeasurement measurement = measure(snapshot, photos);
    if (token.isCancelled()) return std::nullopt;
    std::vector<LabelledImage> pairs;
    // The effect runs on the photo at its working size and the result is scaled down afterwards,
    // so size-dependent steps look as they do in the full render.
    for (const auto& photo : photos)
        pairs.push_back({photo.name(), sideBySide(downscaled(photo.image, 384),
                                                  downscaled(renderEffect(snapshot, photo.image, 1.0), 384))});
    auto photoBlocks = pluff::photoBlocks(pairs, &token);
    if (!photoBlocks) return std::nullopt;
    std::vector<LabelledImage> more{{chartLabel, sideBySide(chartImage(), renderEffect(snapshot, chartImage(), 1.0))}};
    if (largerFirstPhoto && !photos.empty())
        more.push_back({"Photo 1 larger, after", downscaled(renderEffect(snapshot, photos.front().image, 1.0), 768)});
    auto moreBlocks = imageBlocks(more, &token);
    if (!moreBlocks) return std::nullopt;
    MeasuredRender render;
    render.blocks = joined({&*photoBlocks, &*moreBlocks});
    render.text = "Each photo is shown before (left) and after (right), rendered by Pluff, followed by a chart "
                  "through the look.\n\n" +
                  report(measurement, strength);
    // Without a strength there is nothing to pass or fail, and the verdict keeps its default.
    if (strength) render.verdict = verdict(measurement, *strength);
    return render;
}

void LookAssistant::measuredRender(const RunPtr& run, const std::shared_ptr<Effect>& effect,
                                   std::optional<LookStrength> strength, bool largerFirstPhoto,
                                   std::function<void(MeasuredRender)> next) {
    // The snapshot is taken on the main thread before the work is queued, so edits made during the
    // render don't mix into it.
    offMainThread(run, [photos = m_photos, snapshot = effect->snapshot(), strength, largerFirstPhoto,
                        token = run->token, next = std::move(next)] {
        auto render = measuredRender(photos, *snapshot, strength, largerFirstPhoto, *token);
        if (!render) return std::function<void()>();
        return std::function<void()>([next, render = std::move(*render)] { next(render); });
    });
}

// Adds to the notes instead of replacing them, so callers have to store the reply's own notes
// first. The lines are separated from earlier text by an empty line.
void LookAssistant::appendLeftOut(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string added;
    for (const auto& line : lines) added += (added.empty() ? "" : "\n") + line;
    m_notes += (m_notes.empty() ? "" : "\n\n") + added;
    announce();
}

void LookAssistant::apply(const LookAssistantReply& reply, Effect& effect, const EffectRecipe::Kinds& kinds) {
    // Steps the reply got wrong are dropped while resolving and listed in the notes, and the rest
    // of the recipe is still applied.
    const ReplyRecipe resolved = replyRecipe(reply, kinds, effect.textures().get());
    appendLeftOut(resolved.leftOut);
    effect.apply(resolved.recipe, kinds);
}

void LookAssistant::writeConversation(const Effect& effect, Conversation conversation) {
    // Replaces the entry for this effect, so the conversation passed in must already contain the
    // earlier messages.
    m_conversations[effect.id()] = std::move(conversation);
}

// MARK: - Design and correction rounds

void LookAssistant::startDesign(PackEditorModel& editor, const LookOptions& options) {
    const auto pack = editor.pack();
    if (!pack) return;
    // The description is trimmed and captured now, so typing during the run doesn't change the
    // request. The pack is held strongly, while the editor may close before the run ends.
    run(options.model, options.effort,
        [this, pack, editor = QPointer<PackEditorModel>(&editor), options,
         description = std::string(naming::trimmed(m_lookDescription))](const RunPtr& run) {
            run->pack = pack;
            run->editor = editor;
            run->kinds = allowedKinds(options);
            run->options = options;
            design(run, description);
        });
}

// A chain of callbacks: texture pictures, photo pictures, the request, the new effect, then the
// check rounds. The pack isn't changed until a usable reply has arrived, so a cancel or failure
// before that leaves it as it was.
void LookAssistant::design(const RunPtr& run, std::string description) {
    setStatus("Preparing " + std::to_string(m_photos.size()) + " reference photos\u2026");
    // Built once and stored with the conversation, so later rounds send the same system text the
    // earlier replies were based on.
    const std::string system = systemPrompt(*run->pack, run->kinds, run->options.houseStyle);
    textureSheet(run, *run->pack, run->kinds, [this, run, system, description](std::vector<JSONValue> textures) {
        const JSONValue text = textBlock("Design a new effect for this description:\n\n" + description + "\n\n" +
                                         guidance(run->options.strength) +
                                         " Commit to a clear direction.\n\nThese are the reference photos before the "
                                         "effect:");
        photoSheet(run, 512, [this, run, system, description, textures, text](std::vector<JSONValue> photos) {
            // Textures come first, then the task, then the photos, because the text ends by
            // announcing the photos that follow it.
            std::vector<JSONValue> content = textures;
            content.push_back(text);
            content.insert(content.end(), photos.begin(), photos.end());
            std::vector<JSONValue> messages{message("user", std::move(content))};
            setStatus("Claude is designing the look\u2026");
            send(run, system, messages, [this, run, system, description, messages](LookAssistantReply reply,
                                                                                   JSONValue content) mutable {
                // The reply joins the messages before the conversation is stored, so a later round
                // continues from a complete exchange.
                messages.push_back(message("assistant", contentBlocks(content)));
                m_notes = reply.notes;
                const auto& pack = run->pack;
                const ReplyRecipe resolved = replyRecipe(reply, run->kinds, pack->textures().get());
                // regression: a reply whose every step was unusable made an effect that does nothing,
                // reported as done.
                if (const auto reason = resolved.emptyReason()) return finish(run, *reason, false);
                // Comes after the notes were set above, as it appends to them.
                appendLeftOut(resolved.leftOut);
                const std::shared_ptr<Effect> effect = pack->addEffect(resolved.recipe);
                // The effect is added even if the editor has closed; just the selection is
                // skipped.
                if (run->editor) run->editor->setSelectedEffect(effect);
                // Set before the checks start, so the new effect can still be removed when a later
                // round fails or is cancelled.
                m_undo = Undo{effect, Undo::Change::created, pack, {}, {}, "Remove " + effect->name()};
                writeConversation(*effect, {effect->id(), run->kinds, system, messages});
                announce();
                // Starts the live renders, so the user sees the first version while the checks are
                // still running.
                watch(effect);
                runChecks(run, effect, description, [this, run](int) { finish(run, std::nullopt, false); });
            });
        });
    });
}

// Runs the correction rounds and calls done with the number completed. On a cancel or an error the
// run has already been finished and done isn't called, so it must not hold clean-up that is always
// needed.
void LookAssistant::runChecks(const RunPtr& run, std::shared_ptr<Effect> effect, std::string description,
                              std::function<void(int)> done) {
    if (run->options.correctionRounds < 1) {
        setStatus("Done");
        return done(0);
    }
    checkRound(run, std::move(effect), std::move(description), 1, std::move(done));
}

// One round renders the effect, asks for a corrected recipe, applies it and either stops or starts
// the next round. Each round works on the effect as the previous one left it.
void LookAssistant::checkRound(const RunPtr& run, std::shared_ptr<Effect> effect, std::string description, int round,
                               std::function<void(int)> done) {
    if (run->token->isCancelled()) return finish(run, std::nullopt, true);
    const int rounds = run->options.correctionRounds;
    auto kept = m_conversations.find(effect->id());
    // Without a stored conversation there is nothing to continue, so round 2 reports one finished
    // round.
    if (kept == m_conversations.end()) return done(round - 1);
    // Works on a copy and stores it only once the reply is in. A round that fails leaves the
    // stored messages ending with an answer, not with an open question.
    Conversation conversation = kept->second;
    const std::string of = std::to_string(round) + " of " + std::to_string(rounds);
    setStatus("Rendering for check " + of + "\u2026");
    measuredRender(
        run, effect, checkedStrength(run->options), run->options.heroPhoto,
        [this, run, effect, description, round, rounds, of, done, conversation](MeasuredRender render) mutable {
            std::vector<JSONValue> content{textBlock(
                "This is how your recipe renders now. Compare it with the description:\n\n" + description + "\n\n" +
                render.text +
                "\n\nCorrect the recipe towards the description and the Strength target, keeping it working on every "
                "photo, and return the complete recipe. If it needs no change and the measurement passes, return it "
                "unchanged with done set to true.")};
            content.insert(content.end(), render.blocks.begin(), render.blocks.end());
            // Each completed round adds two messages: after a design with its 2, the first check
            // makes it 4. Earlier pictures are sent along again as part of the conversation.
            conversation.messages.push_back(message("user", std::move(content)));
            setStatus("Claude is checking the renders (" + of + ")\u2026");
            send(run, conversation.system, conversation.messages,
                 [this, run, effect, description, round, rounds, done, conversation](LookAssistantReply reply,
                                                                                      JSONValue content) mutable {
                     conversation.messages.push_back(message("assistant", contentBlocks(content)));
                     // Copied out first, because the conversation is moved away on the next line
                     // and apply still needs the kinds.
                     const EffectRecipe::Kinds kinds = conversation.kinds;
                     writeConversation(*effect, std::move(conversation));
                     // Replaces the previous round's notes; apply then adds what it had to leave
                     // out.
                     m_notes = reply.notes;
                     apply(reply, *effect, kinds);
                     // Checked after applying, so a recipe returned together with done still takes
                     // effect.
                     if (reply.done) {
                         setStatus("Done after " + std::to_string(round) + " check" + (round == 1 ? "" : "s"));
                         return done(round);
                     }
                     if (round >= rounds) {
                         setStatus("Done");
                         return done(round);
                     }
                     // The next round starts from inside this reply's callback. The limit above
                     // ends the chain even if the model never reports done.
                     checkRound(run, effect, description, round + 1, done);
                 });
        });
}

// MARK: - Refining

void LookAssistant::startRefine(std::shared_ptr<Effect> effect, std::shared_ptr<PluffPack> pack,
                                const LookOptions& options, std::string instruction) {
    if (!effect || !pack) return;
    // No editor is given to the run: refining changes the effect in place and leaves the selection
    // alone.
    run(options.model, options.effort, [this, effect, pack, options, instruction](const RunPtr& run) {
        run->pack = pack;
        run->kinds = allowedKinds(options);
        run->options = options;
        refine(run, effect, instruction);
    });
}

void LookAssistant::push(std::shared_ptr<Effect> effect, std::shared_ptr<PluffPack> pack, const LookOptions& options) {
    // Takes the same path as a typed refinement, so it continues a stored conversation and can be
    // reverted in the same way.
    startRefine(std::move(effect), std::move(pack), options, pushInstruction);
}

void LookAssistant::refine(const RunPtr& run, std::shared_ptr<Effect> effect, std::string instruction) {
    setStatus("Rendering the current effect\u2026");
    // Read from the effect itself and not from the last reply, so changes made by hand are part of
    // what the model is asked to refine.
    const EffectRecipe current = EffectRecipe::fromEffect(*effect, run->kinds).recipe;
    auto kept = m_conversations.find(effect->id());
    // The stored system text was written for a certain set of kinds. If the allowed kinds differ
    // now, for example after switching to colour only, a new conversation is started.
    const bool continues = kept != m_conversations.end() && kept->second.kinds == run->kinds;
    Conversation conversation =
        continues ? kept->second
                  : Conversation{effect->id(), run->kinds, systemPrompt(*run->pack, run->kinds, run->options.houseStyle), {}};
    // The rest of the refinement as a function of the texture blocks, so that both cases at the
    // end of the method can use it.
    auto withTextures = [this, run, effect, instruction, current, continues,
                         conversation](std::vector<JSONValue> textures) {
        measuredRender(
            run, effect, checkedStrength(run->options), run->options.heroPhoto,
            [this, run, effect, instruction, current, continues, conversation, textures](MeasuredRender render) mutable {
                std::vector<JSONValue> content = textures;
                // The wording follows the history: a continued conversation already knows "the"
                // effect, while a new one is shown "this" effect for the first time.
                content.push_back(textBlock("Refine " + std::string(continues ? "the" : "this") + " effect: " +
                                            instruction +
                                            "\n\nIts current recipe, which may have been edited by hand since:\n" +
                                            current.jsonString() + "\n\n" + render.text));
                content.insert(content.end(), render.blocks.begin(), render.blocks.end());
                conversation.messages.push_back(message("user", std::move(content)));
                setStatus("Claude is refining the look\u2026");
                send(run, conversation.system, conversation.messages,
                     [this, run, effect, instruction, conversation](LookAssistantReply reply, JSONValue content) mutable {
                         conversation.messages.push_back(message("assistant", contentBlocks(content)));
                         // From here a later refinement builds on this exchange, and the check
                         // rounds below look it up by the effect's ID.
                         writeConversation(*effect, std::move(conversation));
                         m_notes = reply.notes;
                         // The old filters have to be saved before apply replaces them. Later
                         // check rounds don't touch the undo step, so revert goes back to the
                         // state before the whole refinement.
                         m_undo = Undo{effect, Undo::Change::replacedFilters, nullptr, {}, effect->filters(),
                                       "Revert " + effect->name()};
                         apply(reply, *effect, run->kinds);
                         announce();
                         // The checks compare the renders with the instruction, since a refinement
                         // has no full description of the look.
                         runChecks(run, effect, instruction, [this, run](int) { finish(run, std::nullopt, false); });
                     });
            });
    };
    // A continued conversation began with its own opening message, textures included where there
    // were any, so they aren't prepared and sent a second time.
    if (continues) return withTextures({});
    textureSheet(run, *run->pack, run->kinds, std::move(withTextures));
}

// MARK: - Strength variants

void LookAssistant::startVariants(PackEditorModel& editor, const LookOptions& options,
                                  std::vector<LookStrength> strengths) {
    const auto pack = editor.pack();
    // An empty list is refused because the run ends when the last reply comes in, and without
    // requests there would be none.
    if (!pack || strengths.empty()) return;
    run(options.model, options.effort,
        [this, pack, editor = QPointer<PackEditorModel>(&editor), options, strengths,
         description = std::string(naming::trimmed(m_lookDescription))](const RunPtr& run) {
            run->pack = pack;
            run->editor = editor;
            run->kinds = allowedKinds(options);
            run->options = options;
            draftVariants(run, description, strengths);
        });
}

// Sends one request per strength side by side and waits for all of them before it touches the
// pack. The variants come straight from these replies, without correction rounds.
void LookAssistant::draftVariants(const RunPtr& run, std::string description, std::vector<LookStrength> strengths) {
    setStatus("Preparing " + std::to_string(m_photos.size()) + " reference photos\u2026");
    const std::string system = systemPrompt(*run->pack, run->kinds, run->options.houseStyle);
    textureSheet(run, *run->pack, run->kinds, [this, run, system, description, strengths](std::vector<JSONValue> textures) {
        photoSheet(run, 512, [this, run, system, description, strengths, textures](std::vector<JSONValue> photos) {
            // The part that is identical in every request. It has to come first, with the strength
            // text after it, because a cached prefix is reused only where requests begin alike.
            std::vector<JSONValue> shared = textures;
            shared.push_back(textBlock("Design a new effect for this description:\n\n" + description +
                                       "\n\nYou'll be asked for it at several strengths, one per request. Keep the "
                                       "same idea and palette each time; vary only how far it goes. These are the "
                                       "reference photos before the effect:"));
            shared.insert(shared.end(), photos.begin(), photos.end());
            // The prefix every strength's request shares ends in a cache mark.
            if (!photos.empty()) shared.back() = withCacheControl(shared.back());
            setStatus("Claude is drafting " + std::to_string(strengths.size()) + " strengths\u2026");

            // What is kept of one reply until all are in: the parsed form for the recipe, and the
            // raw content with the request's messages for the conversation.
            struct Drafted {
                LookAssistantReply reply;
                JSONValue content;
                std::vector<JSONValue> messages;
            };
            // Shared by the reply callbacks. Replies can arrive in any order, so each goes into
            // the slot of its strength and remaining tells when the last one is in.
            struct Group {
                std::vector<std::optional<Drafted>> results;
                std::size_t remaining = 0;
            };
            // Held by the callbacks, as this function returns long before the replies come.
            auto group = std::make_shared<Group>();
            group->results.resize(strengths.size());
            group->remaining = strengths.size();
            // Runs once, after the last reply, and turns the drafts into effects in the order of
            // the strengths asked for, whatever order they arrived in.
            const auto finishVariants = [this, run, system, strengths, group] {
                const auto& pack = run->pack;
                std::vector<std::shared_ptr<Effect>> made;
                std::string notes;
                for (std::size_t i = 0; i < strengths.size(); ++i) {
                    // Safe to dereference: remaining reaches 0 only after each slot has been
                    // filled.
                    Drafted& drafted = *group->results[i];
                    const auto recipe = replyRecipe(drafted.reply, run->kinds, pack->textures().get()).recipe;
                    const auto effect = pack->addEffect(recipe);
                    // The suffix matters later: it finds the variant to select below, and keep()
                    // cuts it off again. A reply without a name becomes "New Effect" plus its
                    // strength.
                    effect->setName((drafted.reply.name.empty() ? std::string("New Effect") : drafted.reply.name) +
                                    " (" + capitalisedName(strengths[i]) + ")");
                    drafted.messages.push_back(message("assistant", contentBlocks(drafted.content)));
                    // Each variant gets its own conversation, so whichever one is kept can be
                    // refined from its own draft.
                    writeConversation(*effect, {effect->id(), run->kinds, system, std::move(drafted.messages)});
                    // The first non-empty notes stand for the whole set.
                    if (notes.empty()) notes = drafted.reply.notes;
                    made.push_back(effect);
                }
                m_notes = notes;
                m_variants = made;
                // One undo step covers all the variants, so a single revert removes the whole set.
                m_undo = Undo{made.front(), Undo::Change::createdMany, pack, made, {}, "Remove the variants"};
                const std::string wanted = "(" + capitalisedName(run->options.strength) + ")";
                // Selects the variant of the strength chosen in the options. If that strength
                // wasn't among those asked for, the first variant is selected.
                auto selected = std::find_if(made.begin(), made.end(),
                                             [&](const auto& effect) { return effect->name().ends_with(wanted); });
                if (run->editor) run->editor->setSelectedEffect(selected != made.end() ? *selected : made.front());
                setStatus("Pick a variant to keep");
                finish(run, std::nullopt, false);
            };
            // Starts all requests without waiting for one another. They share the run's token, so
            // one cancel reaches every one of them.
            for (std::size_t i = 0; i < strengths.size(); ++i) {
                std::vector<JSONValue> content = shared;
                content.push_back(textBlock(guidance(strengths[i]) + " Commit to a clear direction."));
                // Also captured by the callback, because the variant's conversation must begin
                // with exactly the message that was sent.
                std::vector<JSONValue> messages{message("user", std::move(content))};
                run->client.send<LookAssistantReply>(
                    system, messages, LookAssistantReply::schema(), replyTokenLimit, run->token,
                    [self = QPointer<LookAssistant>(this), run, group, i, messages,
                     finishVariants](LookAssistantResult<LookAssistantReply> result) {
                        // Replies that come in after another one has failed the run are dropped
                        // here.
                        if (!self || run->finished) return;
                        if (result.failure) {
                            // One failure fails the run: nothing is added, the other requests stop.
                            const bool cancelled = result.failure->isCancelled();
                            self->finish(run, cancelled ? std::nullopt : std::optional(result.failure->description()),
                                         cancelled);
                            // Comes after finish, so the cancelled results of the other requests
                            // meet a finished run and can't replace the error with "Cancelled".
                            run->token->cancel();
                            return;
                        }
                        result.reply->usage = result.usage;
                        self->m_usage += result.usage;
                        group->results[i] = Drafted{std::move(*result.reply), std::move(result.content), messages};
                        // With three strengths the first two replies stop here and the third goes
                        // on.
                        if (--group->remaining > 0) return;
                        // A cancel that arrives before the last reply is noticed here, and no
                        // variant is added.
                        self->endIfCancelled(run, finishVariants);
                    });
            }
        });
    });
}

// MARK: - Matching a graded reference

void LookAssistant::matchReference(const fs::path& reference, PackEditorModel& editor, const LookOptions& options) {
    if (!editor.pack()) return;
    // The reference is decoded before the run begins, so nothing is marked as running meanwhile.
    // If another command starts in that time, run() refuses this one.
    background([self = QPointer<LookAssistant>(this), editor = QPointer<PackEditorModel>(&editor), reference, options] {
        auto image = workingImage(reference);
        runOnMainThread([self, editor, reference, options, image = std::move(image)] {
            // Both may have gone, or the editor may have lost its pack, while the image was
            // loading.
            if (!self || !editor || !editor->pack()) return;
            if (!image) {
                self->m_errorMessage = "Couldn't open " + reference.filename().string() + ".";
                return self->announce();
            }
            LookOptions matching = options;
            // Set on a copy of the options; checkedStrength reads it in the check rounds, which
            // then measure without a strength target.
            matching.matchesReference = true;
            self->run(matching.model, matching.effort,
                      [self, pack = editor->pack(), editor, matching, reference, image = *image](const RunPtr& run) {
                          run->pack = pack;
                          run->editor = editor;
                          run->kinds = allowedKinds(matching);
                          run->options = matching;
                          // The stem gives the effect its first name: "dusk.final.jpg" leads to
                          // "Match dusk.final".
                          self->match(run, reference, image, reference.stem().string());
                      });
        });
    });
}

// Works in two stages: a grade fitted from statistics is added as an effect straight away, then
// the model refines that same effect.
void LookAssistant::match(const RunPtr& run, fs::path url, Image reference, std::string referenceName) {
    setStatus("Fitting a Color Grade to " + url.filename().string() + "\u2026");
    offMainThread(run, [this, run, photos = m_photos, reference, referenceName] {
        std::vector<Bytes> pixels;
        // Small copies are enough for quantiles and means and keep the fit quick. All photos take
        // part here, not just the first eight.
        for (const auto& photo : photos) pixels.push_back(rgba8Pixels(downscaled(photo.image, 192)));
        const ColorGradeFit fit = fitColorGrade(pixels, rgba8Pixels(downscaled(reference, 384)));
        // The continuation runs on the main thread, where the pack, the editor and the members of
        // the assistant may be used.
        return std::function<void()>([this, run, fit, reference, referenceName] {
            const auto& pack = run->pack;
            const EffectRecipe recipe{"Match " + referenceName, "", {EffectRecipe::Step{fit.grade, std::nullopt}}};
            // Added before the request goes out, so a failed or cancelled refinement leaves the
            // fitted effect in the pack with an undo step to remove it.
            const std::shared_ptr<Effect> effect = pack->addEffect(recipe);
            if (run->editor) run->editor->setSelectedEffect(effect);
            m_undo = Undo{effect, Undo::Change::created, pack, {}, {}, "Remove " + effect->name()};
            watch(effect);
            // Shows the fit's numbers while the model is still working.
            m_notes = fit.summary;
            setStatus("Rendering the fitted grade\u2026");
            const std::string system = systemPrompt(*pack, run->kinds, run->options.houseStyle);
            textureSheet(run, *pack, run->kinds, [this, run, effect, fit, reference, system](std::vector<JSONValue> textures) {
                // The picture of the reference is encoded in the background as well. Only its
                // blocks are carried on, not the image.
                offMainThread(run, [this, run, effect, fit, reference, system, textures] {
                    auto referenceSheet = referenceBlocks(reference);
                    return std::function<void()>([this, run, effect, fit, system, textures, referenceSheet] {
                        measuredRender(run, effect, std::nullopt, run->options.heroPhoto,
                                       [this, run, effect, fit, system, textures, referenceSheet](MeasuredRender render) {
                            // Read back from the effect after the render, so the text holds the
                            // recipe as it stands now, limited to the kinds this run may use.
                            const std::string recipeText =
                                EffectRecipe::fromEffect(*effect, run->kinds).recipe.jsonString();
                            const JSONValue text = textBlock(
                                "Match the look of the reference: its palette, contrast and tone curve, the colour "
                                "of its shadows and highlights, and its saturation, so the photos look graded the "
                                "same way. Pluff fitted this recipe to the reference statistically: " +
                                fit.summary + "\n\nIts recipe:\n" + recipeText +
                                "\n\nRefine it towards the reference, keeping it working on every photo, and return "
                                "the complete recipe. Name it after the look, not the file.\n\n" +
                                render.text);
                            // The reference comes before the text and the rendered photos after
                            // it, so the goal and the current state stay apart.
                            std::vector<JSONValue> content = joined({&textures, &referenceSheet});
                            content.push_back(text);
                            content.insert(content.end(), render.blocks.begin(), render.blocks.end());
                            std::vector<JSONValue> messages{message("user", std::move(content))};
                            setStatus("Claude is matching the reference\u2026");
                            send(run, system, messages, [this, run, effect, fit, system, messages](
                                                            LookAssistantReply reply, JSONValue content) mutable {
                                messages.push_back(message("assistant", contentBlocks(content)));
                                // Stored before the checks, which look the conversation up by the
                                // effect's ID and would stop with no rounds done if it were
                                // missing.
                                writeConversation(*effect, {effect->id(), run->kinds, system, messages});
                                // The fit line leads and the reply's notes follow; apply then adds
                                // any steps that were left out.
                                m_notes = fit.summary + "\n\n" + reply.notes;
                                apply(reply, *effect, run->kinds);
                                // An empty name keeps the "Match …" name from the fit.
                                if (!reply.name.empty()) effect->setName(reply.name);
                                announce();
                                runChecks(run, effect, "Match the reference image's look.",
                                          [this, run, summary = fit.summary](int rounds) {
                                              // Each check round replaced the notes with its own,
                                              // so the fit line is put back in front. With no
                                              // rounds the notes from above still begin with it,
                                              // and adding it would show it twice.
                                              if (rounds > 0)
                                                  m_notes = summary + (m_notes.empty() ? "" : "\n\n" + m_notes);
                                              finish(run, std::nullopt, false);
                                          });
                            });
                        });
                    });
                });
            });
        });
    });
}

} // namespace pluff
